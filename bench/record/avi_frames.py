"""Frames stored in an AVI file, read from the file itself.

A recorder may store a repeated frame as an empty video chunk; ffprobe's
-count_frames skips those, so it undercounts. Here every video chunk of the
movie lists counts (empty or not, in every RIFF part of an OpenDML file),
and the header's length (the OpenDML total when present, else the video
stream's length) is read beside it for a check. An empty chunk repeats the
frame before it: a still tick for a recorder that skips unchanged frames, a
frame the recorder did not grab in time for ffmpeg's and SSR's muxer, which
fills gaps in the timestamps with them; so the chunks that hold data are
counted too.
"""
import struct

VIDEO_TYPES = (b"vids",)


def _chunks(f, start, end):
    """Yields (id, data offset, size, list type or None) for the chunks in start..end."""
    pos = start
    while pos + 8 <= end:
        f.seek(pos)
        head = f.read(12)
        if len(head) < 8:
            return
        ckid, size = head[:4], struct.unpack("<I", head[4:8])[0]
        kind = head[8:12] if ckid in (b"RIFF", b"LIST") and len(head) == 12 else None
        yield ckid, pos + 8, size, kind
        pos += 8 + size + (size & 1)


def _read(f, offset, n):
    f.seek(offset)
    return f.read(n)


def avi_frames(path):
    """Returns (video chunks in the movie lists, those of them not empty, header length);
    zeros for a file without a video stream."""
    video_streams = []  # stream numbers whose strh type is 'vids'
    stream_lengths = {}
    odml_total = None
    chunk_count = 0
    data_count = 0  # those with bytes in them
    with open(path, "rb") as f:
        f.seek(0, 2)
        file_end = f.tell()

        def walk(start, end):
            nonlocal odml_total, chunk_count, data_count
            for ckid, data, size, kind in _chunks(f, start, end):
                stop = min(data + size, file_end)
                if ckid == b"RIFF" or (ckid == b"LIST" and kind in (b"hdrl", b"odml", b"rec ")):
                    walk(data + 4, stop)
                elif ckid == b"LIST" and kind == b"strl":
                    number = len(stream_lengths)
                    for sid, sdata, _, _ in _chunks(f, data + 4, stop):
                        if sid == b"strh":
                            strh = _read(f, sdata, 36)
                            stream_lengths[number] = struct.unpack("<I", strh[32:36])[0]
                            if strh[:4] in VIDEO_TYPES:
                                video_streams.append(number)
                elif ckid == b"dmlh":
                    odml_total = struct.unpack("<I", _read(f, data, 4))[0]
                elif ckid == b"LIST" and kind == b"movi":
                    ids = {b"%02d%s" % (n, t) for n in video_streams for t in (b"dc", b"db")}
                    for mid, mdata, msize, mkind in _chunks(f, data + 4, stop):
                        if mid == b"LIST" and mkind == b"rec ":
                            for rid, _, rsize, _ in _chunks(f, mdata + 4, min(mdata + msize, stop)):
                                chunk_count += rid in ids
                                data_count += rid in ids and rsize > 0
                        else:
                            chunk_count += mid in ids
                            data_count += mid in ids and msize > 0

        walk(0, file_end)
    if not video_streams:
        return 0, 0, 0
    header = odml_total if odml_total is not None else stream_lengths[video_streams[0]]
    return chunk_count, data_count, header


def stored_frames(path, with_data=False):
    """Video frames stored, empty repeat chunks included; warns when the header
    disagrees. with_data: returns (stored, those not empty)."""
    try:
        chunks, data, header = avi_frames(path)
    except (OSError, struct.error):
        chunks, data, header = 0, 0, 0
    if header != chunks:
        print(f"  note: {path}: {chunks} video chunks, header says {header}", flush=True)
    return (chunks, data) if with_data else chunks

#pragma once

#include <filesystem>
#include <memory>

#include "platform/movie/movie_file.h"

namespace platform::movie {

// A Matroska or MP4 movie written by libavformat's own muxers into our file
// (platform/avi's FileAppender: regular files only, one writer, emptied at
// the first write). Made readable up to about a second before any cut:
// Matroska in clusters of at most that long, MP4 in fragments (an empty
// moov first, then moof/mdat about every second); the MP4's lengths are put
// into its moov at Close, so that players know them from the start. Sound:
// PCM and G.711 as they are in Matroska; in MP4 (which carries neither for
// browsers) AAC, by libavcodec's own encoder, at the rate and channels given.
std::unique_ptr<MovieFile> CreateLibavMovie(const std::filesystem::path& path, Container container,
                                            const MovieFileOptions& options, int* errorNumber);

}  // namespace platform::movie

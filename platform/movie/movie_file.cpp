/*
 * Chooses the container from the ending of the path and passes creation on to the AVI or the libav
 * implementation. The same container value then decides which compressors are accepted and how
 * encoders are set up, so these answers have to agree with what the two implementations write.
 * Nothing here keeps state.
 */
#include "platform/movie/movie_file.h"

#include "platform/movie/avi_movie_file.h"
#include "platform/movie/libav_movie_file.h"
#include "platform/text/ascii_case.h"

namespace platform::movie {

Container ContainerForName(const std::filesystem::path& name) {
  // Only the last path component counts: "clips.mp4/take" yields "take" and so becomes an AVI.
  const std::string text = name.filename().string();
  if (text::EndsWithIgnoringAsciiCase(text, ".mkv")) return Container::kMatroska;
  if (text::EndsWithIgnoringAsciiCase(text, ".mp4")) return Container::kMp4;
  return Container::kAvi;
}

const char* ExtensionOf(Container container) {
  switch (container) {
    case Container::kMatroska:
      return ".mkv";
    case Container::kMp4:
      return ".mp4";
    case Container::kAvi:
      break;
  }
  return ".avi";
}

bool CarriesVideo(Container container, FourCC compressor) {
  switch (container) {
    case Container::kAvi:
      return true;
    case Container::kMatroska:
      // ffmpeg itself stores uncompressed RGB in Matroska only when told to,
      // in a form few players read.
      return compressor != kUncompressedCode;
    case Container::kMp4:
      return compressor == FourCC("H264") || compressor == FourCC("XVID") ||
             compressor == FourCC("MJPG");
  }
  // Reached only by a value outside the enumeration, as each named container returns above.
  return false;
}

platform::codecs::EncoderSetup EncoderSetupFor(Container container) {
  // AVI keeps the default setup; the other two share one.
  if (container == Container::kAvi) return {};
  return platform::codecs::EncoderSetup{/*headersApart=*/true, /*padOddSizes=*/true};
}

std::unique_ptr<MovieFile> MovieFile::Create(const std::filesystem::path& path,
                                             const MovieFileOptions& options, int* errorNumber) {
  const Container container = ContainerForName(path);
  if (container == Container::kAvi) return CreateAviMovie(path, options, errorNumber);
  return CreateLibavMovie(path, container, options, errorNumber);
}

}  // namespace platform::movie

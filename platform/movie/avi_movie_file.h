#pragma once

#include <filesystem>
#include <memory>

#include "platform/movie/movie_file.h"

namespace platform::movie {

// A movie in our own AVI writer (platform/avi): "Video #1" and "Audio #1",
// every compressor and uncompressed frames, PCM and G.711 as they come.
std::unique_ptr<MovieFile> CreateAviMovie(const std::filesystem::path& path,
                                          const MovieFileOptions& options, int* errorNumber);

}  // namespace platform::movie

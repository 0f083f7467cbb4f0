#pragma once
// Pictures the tests compare: packed BGR rows, a file's frames as an
// independent decoder (ffmpeg) decodes them, a bitmap file as the capture
// command writes it, and how far two pictures differ.
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A picture as top-down rows of packed BGR, width*3 bytes each.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};

// Frames of a file decoded by ffmpeg, counted from 0 in decode order of
// presentation, turned upright as the file asks, scaled to width x height
// when given; of the file's video stream videoStream (from 0) when given,
// else of the one ffmpeg picks.
std::map<int, Picture> ReferenceFrames(const std::string& path, const std::vector<int>& frames, int width = 0,
                                       int height = 0, int videoStream = -1);

// A 24-bit bitmap file with the plain 54-byte header (rows bottom-up, each
// padded to 4 bytes), turned into top-down rows; empty when it is not one.
Picture BitmapPicture(const QString& path);

// Mean absolute difference per byte; infinity when the shapes differ.
double Difference(const Picture& a, const Picture& b);

// Which of the reference frames a picture is closest to.
int ClosestFrame(const Picture& picture, const std::map<int, Picture>& references);

} // namespace testsupport

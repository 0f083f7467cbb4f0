/*
 * Gives tests pictures to compare and a measure for comparing them. Reference frames come from
 * running the ffmpeg command and cutting its raw output into equal slices, and captures come from
 * parsing a bitmap file. Both end up in the same row layout, so the difference measure can walk
 * two pictures byte by byte, and the closest-frame search applies it to each reference. Failures
 * show up as an empty map or an empty picture.
 */
#include "TestPictures.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace testsupport {

std::map<int, Picture> ReferenceFrames(const std::string& path, const std::vector<int>& frames, int width,
                                       int height, int videoStream)
{
    // Selecting by frame number makes ffmpeg decode from the start: no
    // seeking of its own is involved.
    QString select;
    // Frames 3 and 7 give eq(n\,3)+eq(n\,7). The backslash keeps ffmpeg from reading the comma as
    // the start of the next filter.
    for (int n : frames)
        select += (select.isEmpty() ? "" : "+") + QString("eq(n\\,%1)").arg(n);
    QString filter = "select=" + select;
    if (width > 0)
        filter += QString(",scale=%1:%2").arg(width).arg(height);
    QProcess ffmpeg;
    QStringList arguments{"-v", "error", "-nostdin", "-i", QString::fromStdString(path)};
    if (videoStream >= 0)
        arguments << "-map" << QString("0:v:%1").arg(videoStream);
    // With passthrough, ffmpeg does not repeat frames to fill the time gaps that select leaves,
    // which would break the match between slices and frame numbers.
    arguments << "-vf" << filter << "-fps_mode" << "passthrough" << "-f" << "rawvideo" << "-pix_fmt" << "bgr24" << "-";
    ffmpeg.start("ffmpeg", arguments);
    std::map<int, Picture> result;
    if (!ffmpeg.waitForFinished(120000))
        return result;
    const QByteArray data = ffmpeg.readAllStandardOutput();

    // The picture size comes from ffprobe unless scaled; ffmpeg turns the
    // picture upright, so a quarter turn exchanges the stored sides.
    if (width <= 0) {
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", QString("v:%1").arg(std::max(0, videoStream)), "-show_entries",
                                "stream=width,height:stream_side_data=rotation", "-of", "default=nw=1",
                                QString::fromStdString(path)});
        probe.waitForFinished(30000);
        int rotation = 0;
        for (const QString& line : QString(probe.readAllStandardOutput()).split('\n')) {
            const QStringList kv = line.trimmed().split('=');
            if (kv.size() != 2)
                continue;
            if (kv[0] == "width")
                width = kv[1].toInt();
            else if (kv[0] == "height")
                height = kv[1].toInt();
            else if (kv[0] == "rotation")
                rotation = kv[1].toInt();
        }
        if (width <= 0 || height <= 0)
            return result;
        // 90, -90 and 270 leave a remainder and swap the sides; 0 and 180 do not.
        if (rotation % 180 != 0)
            std::swap(width, height);
    }
    const std::size_t frameBytes = std::size_t(width) * height * 3;
    // ffmpeg writes each selected frame once, in ascending order, whatever order was asked for: a
    // request for {7, 3, 3} must be read back as {3, 7}.
    std::vector<int> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Only whole pictures are taken, so frames past the end of the file are missing from the map.
    for (std::size_t i = 0; i < sorted.size() && (i + 1) * frameBytes <= std::size_t(data.size()); ++i) {
        Picture p{width, height, {}};
        p.bgr.assign(data.begin() + i * frameBytes, data.begin() + (i + 1) * frameBytes);
        result[sorted[i]] = std::move(p);
    }
    return result;
}

Picture BitmapPicture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // The size check has to come before the header reads below, which reach byte 29.
    if (data.size() < 54 || !data.startsWith("BM"))
        return {};
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const quint32 offset = qFromLittleEndian<quint32>(p + 10);
    const qint32 width = qFromLittleEndian<qint32>(p + 18);
    const qint32 height = qFromLittleEndian<qint32>(p + 22);
    const quint16 bits = qFromLittleEndian<quint16>(p + 28);
    // Rounds the row up to a multiple of 4: width 5 has 15 bytes of pixels and a stride of 16.
    const qint64 stride = (qint64(width) * 3 + 3) / 4 * 4;
    if (offset != 54 || bits != 24 || width <= 0 || height <= 0 || data.size() < 54 + stride * height)
        return {};
    Picture picture{width, height, {}};
    picture.bgr.resize(std::size_t(width) * height * 3);
    // Row 0 is copied from the last stored row, and the padding is left behind.
    for (int y = 0; y < height; ++y)
        std::memcpy(&picture.bgr[std::size_t(y) * width * 3], p + 54 + (height - 1 - y) * stride,
                    std::size_t(width) * 3);
    return picture;
}

double Difference(const Picture& a, const Picture& b)
{
    // Two empty pictures also count as infinitely far apart, which keeps the division below from
    // being by zero.
    if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size() || a.bgr.empty())
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i)
        sum += std::abs(int(a.bgr[i]) - int(b.bgr[i]));
    return sum / double(a.bgr.size());
}

int ClosestFrame(const Picture& picture, const std::map<int, Picture>& references)
{
    int best = -1;
    double bestDiff = std::numeric_limits<double>::infinity();
    for (const auto& [n, ref] : references) {
        const double d = Difference(picture, ref);
        // Strictly less, so a tie keeps the lower frame number, and -1 remains when no reference
        // has the picture's shape.
        if (d < bestDiff) {
            bestDiff = d;
            best = n;
        }
    }
    return best;
}

} // namespace testsupport

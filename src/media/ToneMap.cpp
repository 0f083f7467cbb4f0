#include "ToneMap.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace media {

namespace {

enum class Transfer { None, Pq, Hlg };

constexpr int kIn = 4096;    // steps of the tables over non-linear [0, 1]
constexpr int kOut = 16384;  // steps of the BT.709 table over linear [0, 1]
constexpr int kBelowWhite = 4096; // steps of the curve's factor over [0, 1]
constexpr int kAboveSteps = 64;   // its steps in each unit above 1 ...
constexpr int kAboveWhite = 128 * kAboveSteps; // ... up to 129 (PQ's 10000 cd/m² is 100)
// In units of SDR white (100 cd/m²): HLG's nominal display peak; PQ's
// code 1 (10000 cd/m²); the peak the curve maps to white, 1000 cd/m² as
// most HDR is mastered for (and as ffmpeg's chain assumes once it has
// made the light linear): brighter highlights clip.
constexpr float kHlgPeak = 10.0f;
constexpr float kPqPeak = 100.0f;
constexpr float kCurvePeak = 10.0f;

// Hable's filmic curve, with the constants ffmpeg's tonemap uses.
float hable(float x)
{
    constexpr float a = 0.15f, b = 0.50f, c = 0.10f, d = 0.20f, e = 0.02f, f = 0.30f;
    return (x * (x * a + b * c) + d * e) / (x * (x * a + b) + d * f) - e / f;
}

struct Tables {
    std::array<float, kIn + 1> toLinear{}; // R', G' or B' to linear, in units of 100 cd/m²
    std::array<float, kOut + 1> bt709{};   // linear [0, 1] to BT.709's R'G'B'
    // The factor the curve scales a colour by, over its largest component:
    // fine steps below SDR white, coarser above, where the curve is flat.
    std::array<float, kBelowWhite + 1 + kAboveWhite + 1> scale{};
};

Tables makeTables(Transfer transfer)
{
    Tables t;
    for (int i = 0; i <= kIn; ++i) {
        const double e = double(i) / kIn;
        if (transfer == Transfer::Pq) {
            // SMPTE ST 2084's EOTF: 10000 cd/m² at 1.
            constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096,
                             c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
            const double p = std::pow(e, 1 / m2);
            t.toLinear[i] = float(std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1) * kPqPeak);
        } else {
            // ARIB STD-B67's inverse OETF, scene light in [0, 1], its 1
            // taken for the nominal 1000 cd/m² (as zimg, behind ffmpeg's
            // zscale, takes it; no OOTF: measured, a display OOTF of gamma
            // 1.2 put the mean blue 6 levels off ffmpeg's).
            constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
            t.toLinear[i] = float((e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12) * kHlgPeak);
        }
    }
    for (int i = 0; i <= kOut; ++i) {
        const double l = double(i) / kOut;
        t.bt709[i] = float(l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099);
    }
    const double toWhite = 1.0 / hable(kCurvePeak);
    auto scaleAt = [toWhite](double signal) { return float(hable(float(signal)) * toWhite / signal); };
    t.scale[0] = scaleAt(0.5 / kBelowWhite);
    for (int i = 1; i <= kBelowWhite; ++i)
        t.scale[i] = scaleAt(double(i) / kBelowWhite);
    for (int i = 0; i <= kAboveWhite; ++i)
        t.scale[kBelowWhite + 1 + i] = scaleAt(1.0 + double(i) / kAboveSteps);
    return t;
}

const Tables& tablesFor(Transfer transfer)
{
    static const Tables pq = makeTables(Transfer::Pq);
    static const Tables hlg = makeTables(Transfer::Hlg);
    return transfer == Transfer::Pq ? pq : hlg;
}

inline float clamp01(float v)
{
    // As min and max, which compile to no branch (and vectorise).
    return std::min(std::max(v, 0.0f), 1.0f);
}

inline int indexOf(float v, int steps)
{
    return int(clamp01(v) * float(steps) + 0.5f);
}

// The curve's two tables as one: below SDR white, then above it.
inline int scaleIndex(float signal)
{
    return signal <= 1.0f ? int(signal * kBelowWhite + 0.5f)
                          : kBelowWhite + 1 + int(std::min((signal - 1.0f) * kAboveSteps + 0.5f, float(kAboveWhite)));
}

inline float code(float v, float offset, float range)
{
    return std::min(std::max(offset + range * v + 0.5f, 0.0f), 1023.0f);
}

// Pixels of a row taken at a time: what a span works in (8 kB of arrays)
// stays in the first-level cache between its passes.
constexpr int kSpan = 256;

// Each 2x2 block's sums of its tone-mapped R', G' and B', and the chroma's
// part of R', G' and B' of a row pair, a value a pixel (and one beyond an
// odd width).
struct RowPair {
    explicit RowPair(int width)
        : sumR(std::size_t(width / 2 + 1)), sumG(sumR.size()), sumB(sumR.size()), dR(std::size_t(width + 1)),
          dG(dR.size()), dB(dR.size())
    {
    }
    std::vector<float> sumR, sumG, sumB;
    std::vector<float> dR, dG, dB;
};

// Up to kSpan pixels of one row (starting at an even column): 10-bit Y'
// and the row pair's chroma terms to tone-mapped BT.709 R'G'B', written
// out as BGRx where bgrx is given, else its Y' written out and each
// block's sums added to. The passes are either plain arithmetic over
// arrays, which the compiler makes vector code of, or the table look-ups,
// one load a value (AVX2's gathers were slower than these loads).
__attribute__((target_clones("avx2", "default"))) void mapSpan(const Tables& t, const guint16* __restrict inY,
                                                                guint16* __restrict outY, int n,
                                                                const float* __restrict dR, const float* __restrict dG,
                                                                const float* __restrict dB, float* __restrict sumR,
                                                                float* __restrict sumG, float* __restrict sumB,
                                                                guint32* __restrict bgrx)
{
    alignas(32) float r[kSpan], g[kSpan], b[kSpan];
    alignas(32) int iR[kSpan], iG[kSpan], iB[kSpan], iS[kSpan];
    const float* __restrict toLinear = t.toLinear.data();
    const float* __restrict scale = t.scale.data();
    const float* __restrict bt709 = t.bt709.data();
    for (int x = 0; x < n; ++x) {
        const float y = (float(inY[x]) - 64.0f) * (1.0f / 876.0f);
        iR[x] = indexOf(y + dR[x], kIn);
        iG[x] = indexOf(y + dG[x], kIn);
        iB[x] = indexOf(y + dB[x], kIn);
    }
    for (int x = 0; x < n; ++x) {
        r[x] = toLinear[iR[x]];
        g[x] = toLinear[iG[x]];
        b[x] = toLinear[iB[x]];
    }
    // BT.709 primaries first, then the curve, as ffmpeg's chain does: the
    // largest of the three is then one the screen shows.
    for (int x = 0; x < n; ++x) {
        const float lr = r[x], lg = g[x], lb = b[x];
        const float r709 = 1.6605f * lr - 0.5876f * lg - 0.0728f * lb;
        const float g709 = -0.1246f * lr + 1.1329f * lg - 0.0083f * lb;
        const float b709 = -0.0182f * lr - 0.1006f * lg + 1.1187f * lb;
        r[x] = r709;
        g[x] = g709;
        b[x] = b709;
        iS[x] = scaleIndex(std::max(std::max(r709, g709), std::max(b709, 1e-6f)));
    }
    for (int x = 0; x < n; ++x) {
        const float f = scale[iS[x]];
        iR[x] = indexOf(r[x] * f, kOut);
        iG[x] = indexOf(g[x] * f, kOut);
        iB[x] = indexOf(b[x] * f, kOut);
    }
    for (int x = 0; x < n; ++x) {
        r[x] = bt709[iR[x]];
        g[x] = bt709[iG[x]];
        b[x] = bt709[iB[x]];
    }
    if (bgrx) {
        for (int x = 0; x < n; ++x)
            bgrx[x] = 0xff000000u | guint32(r[x] * 255.0f + 0.5f) << 16 | guint32(g[x] * 255.0f + 0.5f) << 8 |
                      guint32(b[x] * 255.0f + 0.5f);
        return;
    }
    for (int x = 0; x < n; ++x)
        outY[x] = guint16(code(0.2126f * r[x] + 0.7152f * g[x] + 0.0722f * b[x], 64.0f, 876.0f));
    const int pairs = n / 2;
    for (int i = 0; i < pairs; ++i) {
        sumR[i] += r[2 * i] + r[2 * i + 1];
        sumG[i] += g[2 * i] + g[2 * i + 1];
        sumB[i] += b[2 * i] + b[2 * i + 1];
    }
    if (n & 1) {
        sumR[pairs] += r[n - 1];
        sumG[pairs] += g[n - 1];
        sumB[pairs] += b[n - 1];
    }
}

// Rows [top, bottom) of a 10-bit 4:2:0 picture (top even), a pair of rows
// at a time: the pair shares its chroma, so the chroma's part of R'G'B' is
// worked out once for the pair, and each 2x2 block's chroma out of the
// mean of its four tone-mapped pixels.
__attribute__((target_clones("avx2", "default"))) void mapRows(const Tables& t, const GstVideoFrame* in, GstVideoFrame* out, int top, int bottom)
{
    const int width = GST_VIDEO_FRAME_WIDTH(in), height = GST_VIDEO_FRAME_HEIGHT(in);
    auto row = [](const GstVideoFrame* f, int plane, int y) {
        return reinterpret_cast<guint16*>(static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(f, plane)) +
                                          std::size_t(y) * GST_VIDEO_FRAME_PLANE_STRIDE(f, plane));
    };
    const bool rgb = GST_VIDEO_FRAME_FORMAT(out) == GST_VIDEO_FORMAT_BGRx;
    RowPair p(width);
    const int blocks = (width + 1) / 2;
    float* __restrict dR = p.dR.data();
    float* __restrict dG = p.dG.data();
    float* __restrict dB = p.dB.data();
    float* __restrict sumR = p.sumR.data();
    float* __restrict sumG = p.sumG.data();
    float* __restrict sumB = p.sumB.data();
    for (int y = top; y < bottom; y += 2) {
        const int rows = std::min(2, height - y);
        const guint16* __restrict inU = row(in, 1, y / 2);
        const guint16* __restrict inV = row(in, 2, y / 2);
        // R' = Y' + 1.4746 Cr, B' = Y' + 1.8814 Cb, and G' from BT.2020's
        // luma equation: Y' less these shares of Cb and Cr.
        for (int i = 0; i < blocks; ++i) {
            const float cb = (float(inU[i]) - 512.0f) * (1.0f / 896.0f);
            const float cr = (float(inV[i]) - 512.0f) * (1.0f / 896.0f);
            const float r = 1.4746f * cr, b = 1.8814f * cb;
            const float g = -(0.2627f * 1.4746f * cr + 0.0593f * 1.8814f * cb) * (1.0f / 0.6780f);
            dR[2 * i] = dR[2 * i + 1] = r;
            dG[2 * i] = dG[2 * i + 1] = g;
            dB[2 * i] = dB[2 * i + 1] = b;
        }
        std::fill_n(sumR, blocks, 0.0f);
        std::fill_n(sumG, blocks, 0.0f);
        std::fill_n(sumB, blocks, 0.0f);
        for (int dy = 0; dy < rows; ++dy) {
            const guint16* inY = row(in, 0, y + dy);
            guint16* outY = rgb ? nullptr : row(out, 0, y + dy);
            guint32* bgrx = rgb ? reinterpret_cast<guint32*>(static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)) +
                                                             std::size_t(y + dy) * GST_VIDEO_FRAME_PLANE_STRIDE(out, 0))
                                : nullptr;
            for (int x = 0; x < width; x += kSpan)
                mapSpan(t, inY + x, outY ? outY + x : nullptr, std::min(kSpan, width - x), dR + x, dG + x, dB + x,
                        sumR + x / 2, sumG + x / 2, sumB + x / 2, bgrx ? bgrx + x : nullptr);
        }
        if (rgb)
            continue;
        guint16* __restrict outU = row(out, 1, y / 2);
        guint16* __restrict outV = row(out, 2, y / 2);
        const float whole = 1.0f / float(2 * rows);
        for (int i = 0; i < blocks; ++i) {
            const float n = 2 * i + 1 < width ? whole : whole * 2;
            const float r = sumR[i] * n, g = sumG[i] * n, b = sumB[i] * n;
            const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            outU[i] = guint16(code((b - luma) * (1.0f / 1.8556f), 512.0f, 896.0f));
            outV[i] = guint16(code((r - luma) * (1.0f / 1.5748f), 512.0f, 896.0f));
        }
    }
}

// Rows per thread at least: a 720p picture is shared out over two threads,
// 1080p over three, 2160p over four at most.
constexpr int kRowsPerThread = 360;
constexpr int kMostThreads = 4;

int threadsFor(int height)
{
    // The processors this process may run on (taskset, a container's
    // share), not all the machine has: more bands than those only wait.
    static const int processors = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            return std::max(1, CPU_COUNT(&set));
        return int(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return std::clamp(height / kRowsPerThread, 1, std::min(kMostThreads, processors));
}

struct TovaroToneMap {
    GstVideoFilter parent;
    // The streaming thread's own, from the negotiated caps.
    Transfer transfer;
};

struct TovaroToneMapClass {
    GstVideoFilterClass parent;
};

TovaroToneMap* asToneMap(gpointer p)
{
    return reinterpret_cast<TovaroToneMap*>(p);
}

Transfer transferOf(const GstStructure* s)
{
    const char* format = gst_structure_get_string(s, "format");
    const char* colorimetry = gst_structure_get_string(s, "colorimetry");
    GstVideoColorimetry c;
    if (!format || !colorimetry || !g_str_equal(format, "I420_10LE") || !gst_video_colorimetry_from_string(&c, colorimetry))
        return Transfer::None;
    return c.transfer == GST_VIDEO_TRANSFER_SMPTE2084  ? Transfer::Pq
           : c.transfer == GST_VIDEO_TRANSFER_ARIB_STD_B67 ? Transfer::Hlg
                                                           : Transfer::None;
}

GstCaps* transformCaps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps, GstCaps* filter)
{
    GstCaps* result = gst_caps_new_empty();
    auto add = [&result](GstStructure* s, GstCapsFeatures* features) {
        result = gst_caps_merge_structure_full(result, s, features ? gst_caps_features_copy(features) : nullptr);
    };
    // The same picture in BGRx: what the display chain converts to in the
    // end, so that it has nothing left to convert.
    auto asBgrx = [](const GstStructure* s, const char* format) {
        GstStructure* other = gst_structure_copy(s);
        gst_structure_set(other, "format", G_TYPE_STRING, format, nullptr);
        gst_structure_remove_fields(other, "colorimetry", "chroma-site", nullptr);
        return other;
    };
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        GstCapsFeatures* features = gst_caps_get_features(caps, i);
        const bool system = !features || gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
        if (direction == GST_PAD_SINK) {
            // HDR comes out as SDR: in BGRx first, else in its own format
            // stated as BT.709; anything else as it came.
            if (transferOf(s) != Transfer::None) {
                if (system)
                    add(asBgrx(s, "BGRx"), features);
                GstStructure* same = gst_structure_copy(s);
                gst_structure_set(same, "colorimetry", G_TYPE_STRING, "bt709", nullptr);
                add(same, features);
            } else {
                add(gst_structure_copy(s), features);
            }
        } else {
            // What comes out may have gone in as anything of its format,
            // and BGRx as 10-bit 4:2:0.
            const char* format = gst_structure_get_string(s, "format");
            GstStructure* any = gst_structure_copy(s);
            gst_structure_remove_field(any, "colorimetry");
            add(gst_structure_copy(s), features);
            add(any, features);
            if (system && (!format || g_str_equal(format, "BGRx")))
                add(asBgrx(s, "I420_10LE"), features);
        }
    }
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    return result;
}

gboolean setInfo(GstVideoFilter* filter, GstCaps* incaps, GstVideoInfo* inInfo, GstCaps* outcaps, GstVideoInfo* outInfo)
{
    TovaroToneMap* self = asToneMap(filter);
    const Transfer in = transferOf(gst_caps_get_structure(incaps, 0));
    const bool sdrOut = transferOf(gst_caps_get_structure(outcaps, 0)) == Transfer::None;
    self->transfer = sdrOut ? in : Transfer::None;
    // Only a tone-mapped picture changes its format (to BGRx).
    if (self->transfer == Transfer::None && GST_VIDEO_INFO_FORMAT(inInfo) != GST_VIDEO_INFO_FORMAT(outInfo))
        return FALSE;
    if (self->transfer != Transfer::None)
        tablesFor(self->transfer); // made once, before the first picture
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(filter), self->transfer == Transfer::None);
    return TRUE;
}

GstFlowReturn transformFrame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out)
{
    TovaroToneMap* self = asToneMap(filter);
    if (self->transfer == Transfer::None)
        return GST_FLOW_OK;
    const Tables& t = tablesFor(self->transfer);
    const int height = GST_VIDEO_FRAME_HEIGHT(in);
    // This is the thread that hands the decoder's pictures on: the rows of
    // 2x2 blocks are shared out in bands, the first done here, the others
    // on threads of their own for this picture.
    const int threads = threadsFor(height);
    const int band = (height / threads + 1) / 2 * 2;
    std::vector<std::thread> others;
    for (int i = 1; i < threads; ++i) {
        const int top = i * band, bottom = i + 1 == threads ? height : (i + 1) * band;
        others.emplace_back([&t, in, out, top, bottom] { mapRows(t, in, out, top, bottom); });
    }
    mapRows(t, in, out, 0, std::min(band, height));
    for (std::thread& other : others)
        other.join();
    return GST_FLOW_OK;
}

void classInit(gpointer klass, gpointer)
{
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "Tovaro tone mapping", "Filter/Effect/Video",
                                          "PQ and HLG video tone-mapped to BT.709 SDR", "Tovaro");
    static GstStaticPadTemplate sinkTemplate =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw(ANY)"));
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw(ANY)"));
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    auto* transClass = GST_BASE_TRANSFORM_CLASS(klass);
    transClass->transform_caps = &transformCaps;
    transClass->passthrough_on_same_caps = FALSE;
    auto* filterClass = GST_VIDEO_FILTER_CLASS(klass);
    filterClass->set_info = &setInfo;
    filterClass->transform_frame = &transformFrame;
}

void instanceInit(GTypeInstance* instance, gpointer)
{
    asToneMap(instance)->transfer = Transfer::None;
    // Until caps say otherwise, nothing is touched.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(instance), TRUE);
}

GType toneMapType()
{
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(TovaroToneMapClass);
        info.class_init = &classInit;
        info.instance_size = sizeof(TovaroToneMap);
        info.instance_init = &instanceInit;
        return g_type_register_static(GST_TYPE_VIDEO_FILTER, "TovaroToneMap", &info, GTypeFlags(0));
    }();
    return type;
}

} // namespace

void RegisterToneMap()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_element_register(nullptr, "tovarotonemap", GST_RANK_NONE, toneMapType()); });
}

} // namespace media

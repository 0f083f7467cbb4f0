#pragma once
// Our tone mapper (`tovarotonemap`), playbin's video filter: HDR video (PQ,
// SMPTE ST 2084, or HLG, ARIB STD-B67, in BT.2020) made into SDR for a
// BT.709 screen, where a plain conversion showed it flat and dim. Every
// other picture passes through untouched.
//
// The road of a pixel, as ffmpeg's zscale and tonemap take it (which the
// tests compare with): 10-bit limited-range Y'CbCr to BT.2020 R'G'B'; to
// linear light by lookup tables (PQ's EOTF; HLG's inverse OETF, its 1 taken
// for 1000 cd/m²), counted in units of 100 cd/m² (SDR white); BT.2020 to
// BT.709 primaries; Hable's filmic curve on the largest of the three, the
// colour scaled with it so hues stay, 1000 cd/m² mapped to white (what
// most HDR is mastered for; brighter clips); BT.709's transfer by a lookup
// table. Out in BGRx, what the display chain converts every picture to,
// so that it has nothing left to convert; where downstream takes no RGB,
// as BT.709 Y'CbCr, 10-bit limited range again, 4:2:0 (chroma from each
// 2x2 block's mean). The output states BT.709 (BGRx: as sRGB, which only
// the transfer tells apart, and nothing downstream converts transfers),
// so the display chain and captures show it as SDR.
//
// Takes I420_10LE, what libav's HEVC and VP9 decoders give for 10-bit
// 4:2:0; other HDR formats pass unchanged. A row is worked in spans of
// plain passes over arrays that the compiler makes vector code of (AVX2
// where the processor has it), the look-ups between them; large pictures
// are shared out over up to four threads by rows (two at 720p, three at
// 1080p, never more than the processors this process may run on).
#include <gst/gst.h>

namespace media {

// Registers the element in this process (once; any thread).
void RegisterToneMap();

} // namespace media

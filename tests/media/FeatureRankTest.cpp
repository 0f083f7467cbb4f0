// What the program prepares when it starts: GST_PLUGIN_FEATURE_RANK read as
// GStreamer reads it, for the decoders whose rank the program sets after
// GStreamer has applied the setting, and which files it takes by their
// names for sound files, leaving the video decoders unloaded.
#include "MediaClasses.h"
#include "PlayableTypes.h"

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct RankCase {
    const char* name;
    const char* setting;
    std::optional<unsigned> asked;
};

class FeatureRank : public ::testing::TestWithParam<RankCase> {};

TEST_P(FeatureRank, ReadAsGStreamerReadsIt)
{
    EXPECT_EQ(media::FeatureRankAsked(GetParam().setting, "tovarodav1ddec"), GetParam().asked)
        << (GetParam().setting ? GetParam().setting : "(unset)");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FeatureRank,
    ::testing::Values(RankCase{"unset", nullptr, std::nullopt},
                      RankCase{"empty", "", std::nullopt},
                      RankCase{"none", "tovarodav1ddec:none", GST_RANK_NONE},
                      RankCase{"noneInCapitals", "tovarodav1ddec:NONE", GST_RANK_NONE},
                      RankCase{"marginalAfterAnother", "av1dec:300,tovarodav1ddec:Marginal", GST_RANK_MARGINAL},
                      RankCase{"secondaryBeforeAnother", "tovarodav1ddec:secondary,avdec_vp9:1", GST_RANK_SECONDARY},
                      RankCase{"primary", "tovarodav1ddec:primary", GST_RANK_PRIMARY},
                      RankCase{"max", "tovarodav1ddec:max", unsigned(G_MAXINT)},
                      RankCase{"number", "tovarodav1ddec:300", 300u},
                      // The last entry for it counts.
                      RankCase{"lastCounts", "tovarodav1ddec:1,tovarodav1ddec:2", 2u},
                      // Other names, no rank, and ranks that are no rank, are not it.
                      RankCase{"otherDecoder", "av1dec:0", std::nullopt},
                      RankCase{"shorterName", "tovarodav1d:0", std::nullopt},
                      RankCase{"longerName", "tovarodav1ddecx:0", std::nullopt},
                      RankCase{"noRank", "tovarodav1ddec", std::nullopt},
                      RankCase{"emptyRank", "tovarodav1ddec:", std::nullopt},
                      RankCase{"notANumber", "tovarodav1ddec:12ab", std::nullopt},
                      RankCase{"negative", "tovarodav1ddec:-1", std::nullopt},
                      RankCase{"tooLarge", "tovarodav1ddec:99999999999", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    const char* path;
    bool sound;
};

class SoundName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SoundName, IsTheTypefindersWord)
{
    RegisterMediaClasses();
    EXPECT_EQ(media::SoundByName(GetParam().path), GetParam().sound) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SoundName,
    ::testing::Values(NameCase{"mp3", "/music/a.mp3", true}, NameCase{"capitals", "A.MP3", true},
                      NameCase{"flac", "b.flac", true}, NameCase{"aac", "c.aac", true},
                      NameCase{"m4a", "d.m4a", true}, NameCase{"wav", "e.wav", true},
                      // Containers that also hold pictures.
                      NameCase{"mkv", "f.mkv", false}, NameCase{"mp4", "g.mp4", false},
                      NameCase{"webm", "h.webm", false}, NameCase{"ts", "i.ts", false},
                      // No extension, or a folder's.
                      NameCase{"noExtension", "j", false}, NameCase{"folderOnly", "/music.mp3/k", false},
                      NameCase{"emptyExtension", "l.", false}, NameCase{"notMedia", "m.txt", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

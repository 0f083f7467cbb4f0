#pragma once
// The sound, subtitle and video tracks of an open file as playbin offers them: how
// many, what a menu calls them, which plays, and switching between them
// while playing. Also where a side-by-side subtitle file is found, and what
// keeps GStreamer's subtitle path sound across seeks and switches.
//
// GUI thread where a function does not say otherwise; nothing here waits on
// the pipeline (playbin switches in its own streaming threads).
#include "MediaInterfaces.h"

#include <gst/gst.h>

#include <string>

namespace media {

// playbin's flag that renders subtitles into the picture.
constexpr guint kPlayFlagText = 1u << 2;

// A subtitle file beside the video with its base name (.srt, then .ass, in
// either case); empty when there is none.
std::string SubtitleBeside(const std::string& videoPath);

// What a menu calls track index (from 0): its title, or "Track N" counted
// from 1, followed by its language in brackets when it has one.
std::string TrackLabel(int index, const std::string& title, const std::string& language);

int TrackCount(GstElement* playbin, TrackKind kind);
std::string TrackLabelOf(GstElement* playbin, TrackKind kind, int index);
// The tags of playbin's track index, labelled as the menu's track shownAs.
std::string TrackLabelOf(GstElement* playbin, TrackKind kind, int index, int shownAs);
// -1 when none plays; subtitles are off while playbin's text flag is.
int CurrentTrack(GstElement* playbin, TrackKind kind);
// index -1 turns subtitles off. False when index is no track of kind.
bool SelectTrack(GstElement* playbin, TrackKind kind, int index);

// On the streaming thread that plugs in the parser of a subtitle file beside
// the video: the first segment it sends after each seek is checked against
// that seek and put right (see Tracks.cpp).
void KeepSubtitleSegments(GstElement* subparse);
// On the pipeline's command thread, before another subtitle track is chosen
// while paused: releases the subtitle path (see Tracks.cpp).
void FlushSubtitlePath(GstElement* playbin);

} // namespace media

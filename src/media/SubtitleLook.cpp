#include "SubtitleLook.h"

#include "LogQt.h"

#include <QString>

#include <memory>

namespace media {

namespace {

constexpr double kOverlayPoints = 12.0;

// Runs on the streaming thread that plugs a new element in.
void onOverlaySetup(GstElement*, GstElement* element, gpointer data)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_str_equal(GST_OBJECT_NAME(factory), "subtitleoverlay"))
        ApplySubtitleLook(element, **static_cast<std::shared_ptr<SubtitleLook>*>(data));
}

} // namespace

std::string SubtitleFont(int percent)
{
    // Pango reads the size with a point whatever the locale.
    return "serif " + QString::number(kOverlayPoints * percent / kSubtitleSizeBase, 'f', 1).toStdString();
}

void ApplySubtitleLook(GstElement* overlay, const SubtitleLook& look)
{
    if (!overlay)
        return;
    // subtitleoverlay hands its font on to the renderer it plugs in; a
    // renderer that draws styled cues (ASS) keeps the file's own sizes.
    g_object_set(overlay, "font-desc", SubtitleFont(look.percent.load()).c_str(), nullptr);
    if (GstPad* pad = gst_element_get_static_pad(overlay, "subtitle_sink")) {
        gst_pad_set_offset(pad, look.delayNs.load());
        gst_object_unref(pad);
    } else {
        qCWarning(lcMedia) << "the subtitle overlay has no subtitle input: the delay is not applied";
    }
}

void LookAfterSubtitles(GstElement* playbin, std::shared_ptr<SubtitleLook> look)
{
    g_signal_connect_data(
        playbin, "element-setup", G_CALLBACK(onOverlaySetup), new std::shared_ptr<SubtitleLook>(std::move(look)),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<SubtitleLook>*>(data); }, GConnectFlags(0));
}

} // namespace media

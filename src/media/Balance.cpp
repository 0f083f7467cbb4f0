/*
 * Changes the left/right balance of float audio as a GStreamer base transform, and mixes 1 to 8
 * channels down to stereo where needed. The base class drives it: transformCaps says which formats
 * can face each other, setCaps stores the agreed pair and works out each channel's shares of left
 * and right, and the sample routines then read that state buffer by buffer. The panorama value can
 * change while sound is playing, so it is read and written under the object lock. setProperty has
 * the output negotiated again when the value leaves or reaches zero. RegisterBalance has to run
 * before the element can be made by name.
 */
#include "Balance.h"

#include <gst/audio/audio.h>
#include <gst/base/gstbasetransform.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace media {

namespace {

// Sizes the share tables, bounds the range in anyChannels and is checked in setCaps. The caps
// string below repeats the 8 as text, so the two have to change together.
constexpr int kMaxChannels = 8;

// Native-endian floats, so the sample loops can use the mapped bytes as float without converting.
// Interleaved, because those loops step through one block, frame by frame.
#define BALANCE_CAPS                                                                                                  \
    "audio/x-raw, format=(string)" GST_AUDIO_NE(F32) ", rate=(int)[1, MAX], channels=(int)[1, 8], "                 \
                                                     "layout=(string)interleaved"

// GObject allocates this as raw zeroed memory by instance_size and runs no C++ constructor, so
// fields must do without one; instanceInit gives them their values. The parent has to stay the
// first member, since the same pointer is used as a GstBaseTransform.
struct TovaroBalance {
    GstBaseTransform parent;
    // Guarded by the object lock: set from any thread, read on the
    // streaming thread.
    float panorama;
    // The streaming thread's own, from the negotiated caps.
    GstAudioInfo in;
    GstAudioInfo out;
    // Each input channel's share of the left and the right output, where the
    // channels are mixed down.
    std::array<float, kMaxChannels> toLeft;
    std::array<float, kMaxChannels> toRight;
};

// The parent class comes first here too: classInit receives this block and uses it as the GObject,
// element and transform class in turn.
struct TovaroBalanceClass {
    GstBaseTransformClass parent;
};

// Ids start at 1 because GObject reserves 0.
enum { PropPanorama = 1 };

GType balanceType();
TovaroBalance* asBalance(gpointer p)
{
    return reinterpret_cast<TovaroBalance*>(p);
}

gpointer parentClass = nullptr;

float panoramaOf(TovaroBalance* self)
{
    // The lock is held for the copy alone. Callers work with the returned value, so one buffer
    // gets one balance even if the property changes halfway through it.
    GST_OBJECT_LOCK(self);
    const float panorama = self->panorama;
    GST_OBJECT_UNLOCK(self);
    return panorama;
}

// The same caps as stereo: what a mix-down hands on.
GstCaps* asStereo(const GstCaps* caps)
{
    // Works on a copy, which the caller then owns. Each structure is rewritten: channels=6 with
    // its 5.1 mask becomes channels=2 with mask 0x3, front left and front right. Leaving the old
    // mask would make it contradict the new count.
    GstCaps* stereo = gst_caps_copy(caps);
    for (guint i = 0; i < gst_caps_get_size(stereo); ++i)
        gst_structure_set(gst_caps_get_structure(stereo, i), "channels", G_TYPE_INT, 2, "channel-mask", GST_TYPE_BITMASK,
                          guint64(0x3), nullptr);
    return stereo;
}

// The same caps with any number of channels: what a mix-down takes.
GstCaps* anyChannels(const GstCaps* caps)
{
    GstCaps* any = gst_caps_copy(caps);
    for (guint i = 0; i < gst_caps_get_size(any); ++i) {
        GstStructure* s = gst_caps_get_structure(any, i);
        gst_structure_set(s, "channels", GST_TYPE_INT_RANGE, 1, kMaxChannels, nullptr);
        // A mask fixes one set of speakers and could not match a range of 1 to 8 channels, so it
        // goes.
        gst_structure_remove_field(s, "channel-mask");
    }
    return any;
}

// Answers the base class's question of what the other pad may carry, given caps on the pad that
// direction names. The order of the result is a preference, and the caller owns it.
GstCaps* transformCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, GstCaps* filter)
{
    GstCaps* result;
    if (direction == GST_PAD_SINK) {
        // Centred, the channels as they come first; a mix-down where the
        // output takes fewer. Moved, the mix-down only.
        result = panoramaOf(asBalance(trans)) == 0.0f ? gst_caps_merge(gst_caps_copy(caps), asStereo(caps))
                                                      : asStereo(caps);
    } else {
        // Looking upstream, the balance plays no part: the output's own channels come first, then
        // anything from 1 to 8 channels that a mix-down could take.
        result = gst_caps_merge(gst_caps_copy(caps), anyChannels(caps));
    }
    if (filter) {
        // Intersecting with the filter as first operand keeps the filter's order of preference.
        // The unfiltered caps are released, so a single reference is handed back.
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    return result;
}

// What share of the left and the right output a channel in this place has.
void shareOf(GstAudioChannelPosition position, int index, float& left, float& right)
{
    constexpr float kHalfPower = 0.70710678f;
    // Cleared first, so a case sets just the side it feeds, and the LFE channels, which set none,
    // drop out of the mix.
    left = right = 0.0f;
    switch (position) {
    case GST_AUDIO_CHANNEL_POSITION_MONO:
        left = right = 1.0f;
        break;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
        left = 1.0f;
        break;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
        right = 1.0f;
        break;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER:
    case GST_AUDIO_CHANNEL_POSITION_REAR_CENTER:
    case GST_AUDIO_CHANNEL_POSITION_TOP_CENTER:
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER:
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER:
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_CENTER:
        // Fed to both sides at about 0.707, a centre channel keeps its overall power: 0.707² +
        // 0.707² is 1.
        left = right = kHalfPower;
        break;
    case GST_AUDIO_CHANNEL_POSITION_LFE1:
    case GST_AUDIO_CHANNEL_POSITION_LFE2:
        break; // as most mix-downs do: speakers would boom
    case GST_AUDIO_CHANNEL_POSITION_REAR_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_WIDE_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_SURROUND_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_LEFT:
        left = kHalfPower;
        break;
    case GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_WIDE_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_SURROUND_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_RIGHT:
        right = kHalfPower;
        break;
    default:
        // Unpositioned channels: in turn to each side.
        (index % 2 == 0 ? left : right) = 1.0f;
        break;
    }
}

// Called with the negotiated caps before buffers in that format arrive. It fills in, out and the
// share tables that the transform functions rely on; FALSE refuses the format.
gboolean setCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps)
{
    TovaroBalance* self = asBalance(trans);
    if (!gst_audio_info_from_caps(&self->in, incaps) || !gst_audio_info_from_caps(&self->out, outcaps))
        return FALSE;
    const int channels = GST_AUDIO_INFO_CHANNELS(&self->in);
    if (channels > kMaxChannels)
        return FALSE;
    float sumLeft = 0, sumRight = 0;
    for (int c = 0; c < channels; ++c) {
        // A single channel counts as mono whatever position its caps give, so it reaches both
        // sides whole rather than, say, the left alone.
        shareOf(channels == 1 ? GST_AUDIO_CHANNEL_POSITION_MONO : self->in.position[c], c, self->toLeft[c],
                self->toRight[c]);
        sumLeft += self->toLeft[c];
        sumRight += self->toRight[c];
    }
    // Nothing clips: the louder side's shares add up to one at most.
    if (const float most = std::max(sumLeft, sumRight); most > 1.0f)
        for (int c = 0; c < channels; ++c) {
            // Both sides are divided by the same number, so the stereo image does not lean. For
            // 5.1 each side adds up to 1 + 0.707 + 0.707 = 2.414, which leaves the fronts at 0.414
            // and the centre and rears at 0.293. Plain stereo adds up to 1 and is left alone.
            self->toLeft[c] /= most;
            self->toRight[c] /= most;
        }
    // Equal counts and a centred balance mean there is nothing to do to the samples. setProperty
    // applies the same test, so a change to one belongs in the other.
    const bool same = GST_AUDIO_INFO_CHANNELS(&self->in) == GST_AUDIO_INFO_CHANNELS(&self->out);
    gst_base_transform_set_passthrough(trans, same && panoramaOf(self) == 0.0f);
    return TRUE;
}

// Gives the bytes of one frame over all channels, from which the base class derives output sizes.
// 24000 bytes of 5.1 are 1000 frames of 24 bytes, and so 8000 bytes of stereo.
gboolean unitSize(GstBaseTransform*, GstCaps* caps, gsize* size)
{
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps))
        return FALSE;
    *size = GST_AUDIO_INFO_BPF(&info);
    return TRUE;
}

// The part of each side kept for a balance (audiopanorama's simple method).
void sidesKept(float panorama, float& left, float& right)
{
    // At 0.25 the left keeps 0.75 and the right stays whole; at -1 the right keeps 0. The
    // property's range of -1 to 1 is what holds both factors between 0 and 1.
    left = panorama > 0 ? 1.0f - panorama : 1.0f;
    right = panorama < 0 ? 1.0f + panorama : 1.0f;
}

// Stereo in, stereo out, the balance applied in place.
GstFlowReturn transformInPlace(GstBaseTransform* trans, GstBuffer* buffer)
{
    TovaroBalance* self = asBalance(trans);
    // By default the base class calls this in passthrough as well, where the buffer must go on
    // unaltered and may not even be writable. The loop below also assumes pairs of samples.
    if (gst_base_transform_is_passthrough(trans) || GST_AUDIO_INFO_CHANNELS(&self->in) != 2)
        return GST_FLOW_OK;
    float left, right;
    sidesKept(panoramaOf(self), left, right);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_FLOW_ERROR;
    auto* samples = reinterpret_cast<float*>(map.data);
    // Whole frames only: a stray tail shorter than 8 bytes stays untouched.
    const gsize frames = map.size / (2 * sizeof(float));
    for (gsize i = 0; i < frames; ++i) {
        samples[2 * i] *= left;
        samples[2 * i + 1] *= right;
    }
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

// Any channels in, stereo out: mixed down, then the balance.
GstFlowReturn transformMixing(GstBaseTransform* trans, GstBuffer* inbuf, GstBuffer* outbuf)
{
    TovaroBalance* self = asBalance(trans);
    const int channels = GST_AUDIO_INFO_CHANNELS(&self->in);
    // The loop writes two samples per frame, so any other output format has to be turned down
    // before a buffer is mapped.
    if (GST_AUDIO_INFO_CHANNELS(&self->out) != 2)
        return GST_FLOW_NOT_NEGOTIATED;
    float left, right;
    sidesKept(panoramaOf(self), left, right);
    GstMapInfo in, out;
    if (!gst_buffer_map(inbuf, &in, GST_MAP_READ))
        return GST_FLOW_ERROR;
    if (!gst_buffer_map(outbuf, &out, GST_MAP_WRITE)) {
        // The input is already mapped here and has to be released before leaving.
        gst_buffer_unmap(inbuf, &in);
        return GST_FLOW_ERROR;
    }
    const auto* from = reinterpret_cast<const float*>(in.data);
    auto* to = reinterpret_cast<float*>(out.data);
    // Bounded by both buffers, so neither a short input nor a small output is overrun.
    const gsize frames = std::min(in.size / (channels * sizeof(float)), out.size / (2 * sizeof(float)));
    for (gsize i = 0; i < frames; ++i) {
        float l = 0, r = 0;
        for (int c = 0; c < channels; ++c) {
            l += from[c] * self->toLeft[c];
            r += from[c] * self->toRight[c];
        }
        // The balance comes after the mix and so acts on the finished sides. With panorama at 0.5,
        // a mixed pair of 0.4 and 0.4 goes out as 0.2 and 0.4.
        to[0] = l * left;
        to[1] = r * right;
        from += channels;
        to += 2;
    }
    gst_buffer_unmap(outbuf, &out);
    gst_buffer_unmap(inbuf, &in);
    return GST_FLOW_OK;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    if (id != PropPanorama) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    TovaroBalance* self = asBalance(object);
    const float panorama = g_value_get_float(value);
    GST_OBJECT_LOCK(self);
    // The old state is read under the same lock as the write, so two threads setting the value
    // cannot both miss, or both claim, the step off the centre.
    const bool wasCentred = self->panorama == 0.0f;
    self->panorama = panorama;
    // Released before the calls below, because gst_base_transform_set_passthrough takes this lock
    // itself and it is not recursive.
    GST_OBJECT_UNLOCK(self);
    auto* trans = GST_BASE_TRANSFORM(object);
    // Going from 0.2 to 0.5 needs nothing more, as the next buffer reads the new value. From 0 to
    // 0.2, or back to 0, the set of possible output formats changes.
    if (wasCentred != (panorama == 0.0f)) {
        // Off the centre the output is stereo, on it the file's channels:
        // the output is negotiated again before the next buffer (nothing
        // happens where its caps stay as they are: stereo, or an output
        // that takes two channels only). Meanwhile samples pass through
        // only where the channels stay as they are and nothing is cut.
        const bool same = GST_AUDIO_INFO_CHANNELS(&self->in) == GST_AUDIO_INFO_CHANNELS(&self->out);
        gst_base_transform_set_passthrough(trans, panorama == 0.0f && same);
        gst_base_transform_reconfigure_src(trans);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    if (id != PropPanorama) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    g_value_set_float(value, panoramaOf(asBalance(object)));
}

void classInit(gpointer klass, gpointer)
{
    parentClass = g_type_class_peek_parent(klass);
    auto* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = &setProperty;
    objectClass->get_property = &getProperty;
    // GObject refuses values outside the range given here before setProperty sees them, which
    // sidesKept depends on.
    g_object_class_install_property(
        objectClass, PropPanorama,
        g_param_spec_float("panorama", "Panorama", "The balance: -1 left only, 0 centred, 1 right only", -1.0f, 1.0f,
                           0.0f, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_CONTROLLABLE)));
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "Tovaro balance", "Filter/Effect/Audio",
                                          "Balance over the file's channels, mixed down to stereo when moved",
                                          "Tovaro");
    static GstStaticPadTemplate sinkTemplate =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(BALANCE_CAPS));
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(BALANCE_CAPS));
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    auto* transClass = GST_BASE_TRANSFORM_CLASS(klass);
    transClass->transform_caps = &transformCaps;
    transClass->set_caps = &setCaps;
    transClass->get_unit_size = &unitSize;
    transClass->transform_ip = &transformInPlace;
    transClass->transform = &transformMixing;
    // In place only where the channels stay as they are.
    transClass->passthrough_on_same_caps = FALSE;
}

void instanceInit(GTypeInstance* instance, gpointer)
{
    TovaroBalance* self = asBalance(instance);
    self->panorama = 0.0f;
    // Until setCaps has run, both infos hold the same blank state, so setProperty can compare
    // their channel counts even before negotiation.
    gst_audio_info_init(&self->in);
    gst_audio_info_init(&self->out);
    self->toLeft.fill(0.0f);
    self->toRight.fill(0.0f);
    // Keeps the GAP flag on buffers that pass through the transform. That stays true to the
    // content, since silence scaled or mixed is still silence.
    gst_base_transform_set_gap_aware(GST_BASE_TRANSFORM(instance), TRUE);
}

GType balanceType()
{
    // The function-local static makes the registration happen once, even with several threads
    // calling; GObject refuses a second type of the same name.
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(TovaroBalanceClass);
        info.class_init = &classInit;
        info.instance_size = sizeof(TovaroBalance);
        info.instance_init = &instanceInit;
        return g_type_register_static(GST_TYPE_BASE_TRANSFORM, "TovaroBalance", &info, GTypeFlags(0));
    }();
    return type;
}

} // namespace

void RegisterBalance()
{
    static std::once_flag once;
    // Rank none keeps automatic plugging from choosing the element, so a pipeline gets it by
    // asking for its name.
    std::call_once(once, [] { gst_element_register(nullptr, "tovarobalance", GST_RANK_NONE, balanceType()); });
}

} // namespace media

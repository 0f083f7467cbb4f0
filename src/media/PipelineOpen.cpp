// Opening a file: playbin with our video output, our sound chain and our
// hooks on the elements it plugs in; closing it again.
#include "Pipeline.h"

#include "Balance.h"
#include "Colorimetry.h"
#include "ToneMap.h"
#include "ErrorTap.h"
#include "LogQt.h"
#include "PlayableTypes.h"
#include "StepBack.h"
#include "Tracks.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace media {

namespace {

// libav's decoding threads at most (see onElementSetup).
constexpr int kDecoderThreads = 2;

// playbin's flags: video, audio, subtitles drawn into the picture, and
// software volume; no visualisation. Not native video: with it playbin
// cannot link its subtitle overlay at all (GStreamer 1.22). Its own
// conversion before our output passes pictures through untouched, since our
// output takes any format and scales and converts to the size shown itself.
constexpr guint kPlayFlags = (1u << 0) | (1u << 1) | kPlayFlagText | (1u << 4);

Failure makeAudioSink(GstRef<GstElement>& sink)
{
    const char* description = std::getenv("TOVARO_AUDIO_SINK");
    if (!description || !*description) {
        // autoaudiosink falls back to a clocked fake sink when there is no
        // sound device, so playback still runs in real time.
        sink = adopt(gst_element_factory_make("autoaudiosink", nullptr));
        if (!sink)
            return {E_FAIL, "No sound output is available (autoaudiosink is missing)."};
        return {};
    }
    GErrorPtr error;
    sink = adopt(gst_parse_bin_from_description(description, TRUE, GErrorOut(error)));
    if (!sink || error)
        return {E_INVALIDARG, std::string("The sound output TOVARO_AUDIO_SINK=\"") + description +
                                  "\" cannot be used: " +
                                  (error && error->message ? error->message : "it does not parse.")};
    return {};
}

// The frame threads a libav decoder runs: one per processor this process
// may run on, at most kDecoderThreads.
int DecoderThreads()
{
    static const int threads = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
        if (cpus <= 0)
            cpus = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
        return std::min(cpus, kDecoderThreads);
    }();
    return threads;
}

// Runs on the streaming thread that plugs a new element in.
void onElementSetup(GstElement*, GstElement* element, gpointer data)
{
    // Captures are taken before the subtitle is drawn in.
    if (GstElementFactory* factory = gst_element_get_factory(element);
        factory && g_str_equal(GST_OBJECT_NAME(factory), "subtitleoverlay"))
        static_cast<VideoOutput*>(data)->grabAhead(element);
    if (GstElementFactory* factory = gst_element_get_factory(element);
        factory && g_str_equal(GST_OBJECT_NAME(factory), "subparse"))
        KeepSubtitleSegments(element);
    WatchColours(element);
    // Either way libav's decoders copy each picture once in GStreamer 1.22.
    // Decoding into libav's own frames, the picture is copied into a pooled
    // buffer. Decoding straight into pooled buffers, libav keeps a reference
    // to each picture others are predicted from, and GstVideoDecoder's
    // finish_frame then makes the buffer writable by copying its memory
    // whole into fresh memory (583 of 600 pictures of 1080p H.264); no
    // answer to the allocation query downstream avoids that. Measured again
    // (decode, scale and convert to 414x233, three rounds each): H.264
    // 1080p30 4.28 CPU s without against 4.25 with, VP9 1080p60 7.40
    // against 7.14, within the rounds' spread; the pooled copy stays.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "direct-rendering")) {
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_"))
            g_object_set(element, "direct-rendering", FALSE, nullptr);
    }
    // libav's frame threads, each with pictures of its own in flight: left to
    // itself the plugin starts one per processor the system has configured,
    // whatever this process may run on (with 15 configured, 2160p peaked at
    // 930 MB against 313 with two, and the first picture came 100 ms later).
    // Two keep 2160p30 on the clock; one holds 24 MB less at 1080p but makes
    // exact seeks a quarter slower.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads")) {
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_"))
            g_object_set(element, "max-threads", DecoderThreads(), nullptr);
    }
}

// Runs on the streaming thread that plugs a new element in.
void onDecoderSetup(GstElement*, GstElement* element, gpointer data)
{
    SeekSkip::Watch(*static_cast<std::shared_ptr<SeekSkip>*>(data), element);
}

void onDemuxerSetup(GstElement*, GstElement* element, gpointer data)
{
    KeyStart::Watch(*static_cast<std::shared_ptr<KeyStart>*>(data), element);
}

// On the thread that sets the source up, before it reads.
void onSourceSetup(GstElement*, GstElement* source, gpointer data)
{
    const auto& restated = *static_cast<const Pipeline::Restated*>(data);
    RestateLength(source, restated.field, restated.ns);
}

} // namespace

Failure Pipeline::Open(const std::string& path, const Outputs& outputs, std::unique_ptr<Pipeline>& out,
                       const Restated& restated, int videoStream)
{
    out.reset();
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<Pipeline> pipeline(new Pipeline);
    Failure f = pipeline->build(path, outputs, restated, videoStream);
    if (FAILED(f.code)) {
        LogFailure(qPrintable(QStringLiteral("open failed after %1 ms:").arg(timer.elapsed())), f);
        return f;
    }
    qCDebug(lcMedia).noquote() << "opened in" << timer.elapsed() << "ms:" << QString::fromStdString(pipeline->info_.describe());
    out = std::move(pipeline);
    return f;
}

Failure Pipeline::build(const std::string& path, const Outputs& outputs, const Restated& restated, int videoStream)
{
    restated_ = restated;
    videoStreams_ = std::make_shared<VideoStreams>(videoStream);
    GErrorPtr error;
    GCharPtr uri(gst_filename_to_uri(path.c_str(), GErrorOut(error)));
    if (!uri)
        return FailureOfError(error.get(), nullptr, "The file name cannot be turned into a URI.");
    qCDebug(lcMedia).noquote() << "opening" << uri.get();

    auto playbin = adopt(gst_element_factory_make("playbin", nullptr));
    if (!playbin)
        return {E_FAIL, "GStreamer's playbin is not installed."};

    GstRef<GstElement> audioSink;
    if (Failure f = makeAudioSink(audioSink); FAILED(f.code))
        return f;

    // Sound comes from most decoders in blocks of 20-30 ms, and each block
    // costs its way through every element and the sink's wait on the clock
    // whatever its length: joined into blocks of 100 ms, the sound path of
    // an MP3 costs less than half as much (0.3 CPU-seconds a minute less
    // here). Only for what the name says is a sound file: the regrouping
    // holds back the segment until its first block, and a frame step
    // forwarded to the sound sink of a video whose sound had ended before
    // any block came found the sink without a segment (a GStreamer
    // critical). A sound file has no frame steps. Pitch stays as it is at
    // any rate (scaletempo); our balance hands the file's channels on while
    // centred, and mixes them down only where the output takes fewer or the
    // balance is moved (Balance.h).
    RegisterBalance();
    const std::string filters =
        std::string(SoundByName(path) ? "audiobuffersplit output-buffer-duration=1/10 ! " : "") +
        "scaletempo ! audioconvert ! tovarobalance name=balance";
    GErrorPtr filterError;
    auto audioFilter = adopt(gst_parse_bin_from_description(filters.c_str(), TRUE, GErrorOut(filterError)));
    if (!audioFilter)
        return FailureOfError(filterError.get(), nullptr, "The sound filters are missing.");
    panorama_ = adopt(gst_bin_get_by_name(GST_BIN(audioFilter.get()), "balance"));

    video_ = VideoOutput::Create(outputs.frames, outputs.grabber);
    if (!video_)
        return {E_FAIL, "The video output cannot be built (deinterlace, videoscale, videoconvert, videoflip or appsink is missing)."};

    video_->setDeinterlace(outputs.deinterlace, true);

    g_object_set(playbin.get(), "uri", uri.get(), "flags", kPlayFlags, "video-sink", video_->bin(), "audio-sink",
                 audioSink.get(), "audio-filter", audioFilter.get(), nullptr);
    // HDR video tone-mapped for an SDR screen; every other picture passes
    // through untouched (ToneMap.h).
    RegisterToneMap();
    if (GstElement* toneMap = gst_element_factory_make("tovarotonemap", nullptr))
        g_object_set(playbin.get(), "video-filter", toneMap, nullptr);
    playbin_ = std::move(playbin);
    TapErrorsOf(playbin_.get());
    g_signal_connect(playbin_.get(), "element-setup", G_CALLBACK(onElementSetup), video_.get());
    g_signal_connect_data(
        playbin_.get(), "element-setup", G_CALLBACK(onDecoderSetup), new std::shared_ptr<SeekSkip>(seekSkip_),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<SeekSkip>*>(data); }, GConnectFlags(0));
    g_signal_connect_data(
        playbin_.get(), "element-setup", G_CALLBACK(onDemuxerSetup), new std::shared_ptr<KeyStart>(keyStart_),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<KeyStart>*>(data); }, GConnectFlags(0));
    VideoStreams::Attach(playbin_.get(), videoStreams_);
    if (restated.field.found() && restated.ns > 0)
        g_signal_connect_data(
            playbin_.get(), "source-setup", G_CALLBACK(onSourceSetup), new Restated(restated),
            [](gpointer data, GClosure*) { delete static_cast<Restated*>(data); }, GConnectFlags(0));
    subtitleLook_->percent = outputs.subtitlePercent;
    LookAfterSubtitles(playbin_.get(), subtitleLook_);
    useSubtitleBeside(path);
    bus_ = std::make_unique<BusWatch>(playbin_.get(), video_->bin(), outputs.events, static_cast<BusWatch::Owner&>(*this));
    // The loop's answer to the end of its segment goes to the command
    // thread like every seek; it is detached before that thread goes.
    loop_ = Loop::Watch(playbin_.get(), [commands = commands_.get(), playbin = playbin_](GstEvent* event) {
        auto owned = adopt(event);
        commands->post("loop", [playbin, owned]() mutable { gst_element_send_event(playbin.get(), owned.release()); });
    });

    begin("The file did not open", kPrerollTimeoutMs);
    change_->call = commands_->post("open", [playbin = playbin_] {
        // A failure here is explained by the error message that comes with
        // it, which settle() waits for.
        gst_element_set_state(playbin.get(), GST_STATE_PAUSED);
    });
    if (Failure f = settle(kPrerollTimeoutMs); FAILED(f.code))
        return f;
    info_ = ReadStreamInfo(playbin_.get(), video_->orientation());
    if (!info_.hasVideo && !info_.hasAudio)
        return {VFW_E_UNSUPPORTED_STREAM, "The file holds no sound or video that can be played."};
    // Some demuxers (Matroska's) start a file's first segment at its first
    // timestamp but count its stream time from 0, and after any seek count
    // both from the same 0: the same picture would read 23 or 80 ms earlier
    // before the first seek than after it. Seeking to the start at once
    // gives the file the timeline every later seek keeps.
    if (info_.hasVideo && info_.seekable && video_->streamTimeShifted() && !keepsTimelineAcrossSeeks()) {
        qCDebug(lcMedia) << "stream time shifted from the first timestamps: seeking to the start";
        if (Failure f = seek(0, 1.0, kSeekTimeoutMs); FAILED(f.code))
            return f;
    }
    // Prerolled from the start, the picture held is the first one.
    if (const VideoOutput::Picture first = shownPicture(); info_.hasVideo && first.valid())
        info_.videoStartNs = first.pts;
    if (info_.hasVideo && !info_.rate.valid() && info_.seekable) {
        if (Failure f = measureRate(); FAILED(f.code))
            return f;
    }
    bus_->setOpening(false);
    return {};
}

bool Pipeline::keepsTimelineAcrossSeeks() const
{
    // MP4 (an edit list) and MPEG-TS (the first timestamp) shift stream time
    // against their timestamps in every segment, the first and each after
    // a seek alike: nothing to put right, and the seek would cost an open
    // 40-55 ms at 1080p.
    bool keeps = false;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(playbin_.get()));
    GValue item = G_VALUE_INIT;
    for (bool more = true; more;) {
        switch (gst_iterator_next(elements, &item)) {
        case GST_ITERATOR_OK:
            if (GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item))))
                keeps = keeps || g_str_equal(GST_OBJECT_NAME(factory), "qtdemux") ||
                        g_str_equal(GST_OBJECT_NAME(factory), "tsdemux");
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            keeps = false;
            gst_iterator_resync(elements);
            break;
        default:
            more = false;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return keeps;
}

void Pipeline::useSubtitleBeside(const std::string& path)
{
    const std::string subtitle = SubtitleBeside(path);
    if (subtitle.empty())
        return;
    GErrorPtr error;
    GCharPtr uri(gst_filename_to_uri(subtitle.c_str(), GErrorOut(error)));
    // A subtitle that cannot be named is no reason to refuse the video.
    if (!uri) {
        qCDebug(lcMedia).noquote() << "subtitle beside it cannot be named:" << QString::fromStdString(subtitle);
        return;
    }
    qCDebug(lcMedia).noquote() << "subtitle beside it:" << uri.get();
    g_object_set(playbin_.get(), "suburi", uri.get(), nullptr);
}

Failure Pipeline::measureRate()
{
    // Video that states no rate (recorders that stamp each picture as it
    // comes write none) is counted at the rate its first pictures keep.
    // Their start times are read by stepping from the first picture, one
    // decoded picture at a time, and the pipeline then goes back to the
    // start: a bounded number of decodes, in presentation order, whatever
    // the container and codec. Queues before the decoder fill at their own
    // pace, so what passes them at preroll is not a count to rely on.
    constexpr int kPictures = 16;
    QElapsedTimer timer;
    timer.start();
    class Stepping : public Stepper {
    public:
        explicit Stepping(Pipeline& pipeline) : pipeline_(pipeline) {}
        Failure seek(std::int64_t ns) override { return pipeline_.seek(ns, 1.0, kSeekTimeoutMs); }
        Failure step() override { return pipeline_.step(kStepTimeoutMs); }
        Picture shown() const override { return pipeline_.shownPicture(); }
        bool timeLeft() const override { return true; }

    private:
        Pipeline& pipeline_;
    } stepping(*this);
    std::vector<std::int64_t> starts;
    for (const Picture& picture : ReadPictures(stepping, kPictures - 1, [](const Picture&) { return true; }).pictures)
        starts.push_back(picture.pts);
    info_.rate = NominalRate(starts);
    info_.rateSource = RateSource::Measured;
    if (!info_.rate.valid()) {
        // A single picture: any rate counts it; this one is common.
        info_.rate = {25, 1};
        info_.rateSource = RateSource::Assumed;
    }
    qCDebug(lcMedia) << "rate" << info_.rate.num << "/" << info_.rate.den << "from" << starts.size() << "pictures in"
                     << timer.elapsed() << "ms";
    return seek(0, 1.0, kSeekTimeoutMs);
}

Pipeline::~Pipeline()
{
    loop_->detach();
    if (playbin_) {
        // Nothing is plugged in on the way down; the handlers' data goes
        // with this object.
        g_signal_handlers_disconnect_matched(playbin_.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&onElementSetup), nullptr);
        g_signal_handlers_disconnect_matched(playbin_.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&onDecoderSetup), nullptr);
        video_->retire();
        const auto call = commands_->post("close", [playbin = playbin_] {
            QElapsedTimer timer;
            timer.start();
            gst_element_set_state(playbin.get(), GST_STATE_NULL);
            qCDebug(lcMedia) << "shut down in" << timer.elapsed() << "ms";
        });
        // A call that has hung already will not let the close through.
        const CommandThread::Busy busy = commands_->busy();
        const bool hung = busy.what && busy.ms >= kStateTimeoutMs;
        if (!commands_->wait(call, hung ? 0 : kCloseTimeoutMs)) {
            if (hung)
                qCWarning(lcMedia) << "the pipeline is left to shut down by itself: a" << busy.what
                                   << "has not returned for" << busy.ms << "ms";
            else
                qCDebug(lcMedia) << "the pipeline goes on shutting down by itself";
            CommandThread::Abandon(std::move(commands_));
        }
    }
    bus_.reset();
}

} // namespace media

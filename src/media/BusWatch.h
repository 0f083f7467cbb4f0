#pragma once
// A pipeline's bus, and the one place where each kind of message it carries
// is handled. Streaming threads post messages; the GUI thread takes them off
// the bus when its file descriptor wakes Qt's event loop, or while it waits
// for the pipeline, and each is handled here once:
//   end of stream   → the end is noted, and EC_COMPLETE queued for the window
//   an error        → the open's own failure while the file opens; after
//                     that EC_ERRORABORT with its reason, and the wait on its
//                     way (if any) ends with it, marked as reported
//   a swallowed one → a suspect for the wait on its way (see ErrorTap)
//   duration change → EC_DURATION_CHANGED (after the open)
//   QoS             → the pictures dropped on the video path, by element
//   buffering       → whether a slow source is filling its buffer
//   clock lost      → the owner chooses a new clock
//   table of contents → the file's chapters
#include "Chapters.h"
#include "EventQueue.h"
#include "GstRef.h"
#include "MediaErrors.h"

#include <gst/gst.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace media {

class BusWatch {
public:
    // What the pipeline that owns the bus hears from it, on the GUI thread.
    class Owner {
    public:
        virtual ~Owner() = default;
        // An error: the open's own result while it opens, else already
        // queued for the window (failure.reported).
        virtual void busError(const Failure& failure) = 0;
        // An error a bin swallowed, which a replacement may still mend.
        virtual void busSuspect(const Failure& failure) = 0;
        virtual void clockLost() = 0;
        // The pipeline itself has completed a change of state that went on
        // by itself (a preroll, a flushing seek or step).
        virtual void asyncDone() = 0;
    };

    // videoBin is the video output, whose own sink's QoS counts too.
    BusWatch(GstElement* pipeline, GstElement* videoBin, std::shared_ptr<EventQueue> events, Owner& owner);
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // While a file opens, its failures are the open's own result, not
    // events for the window.
    void setOpening(bool opening) { opening_ = opening; }
    // GUI thread: handles every message on the bus now.
    void drain();

    // The end was reached, and not left again (forget() after a seek or a
    // step).
    bool ended() const { return ended_; }
    void forgetEnd() { ended_ = false; }
    bool buffering() const { return buffering_; }
    // The file's own title and artist (tags of global scope: a track's name
    // is not the file's title); empty where the file has none.
    const std::string& fileTitle() const { return fileTitle_; }
    const std::string& fileArtist() const { return fileArtist_; }
    // The chapters of the last table of contents the pipeline posted (each
    // sink posts the one it is given); empty where none came.
    const std::vector<Chapter>& chapters() const { return chapters_; }
    // Pictures dropped anywhere on the video path, as the elements last
    // reported their running totals.
    std::uint64_t dropped() const;

private:
    void handle(GstMessage* message);
    void countDropped(GstMessage* qos);
    void takeTags(GstMessage* tags);

    GstRef<GstBus> bus_;
    GstElement* pipeline_; // not owned: the owner's, which outlives this
    GstElement* videoBin_;
    std::shared_ptr<EventQueue> events_;
    Owner& owner_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool opening_ = true;
    bool ended_ = false;
    bool buffering_ = false;
    std::string fileTitle_;
    std::string fileArtist_;
    std::vector<Chapter> chapters_;
    std::map<std::string, std::uint64_t> dropped_;
};

} // namespace media

#pragma once
// Owning handles for GStreamer and GLib objects. Every object this layer
// keeps is held through one of these, so that no logic pairs ref and unref
// by hand.
//
// A GstRef states at construction where its reference comes from:
//   GstRef<T>::adopt(p)  takes over the one reference the caller was given
//                        (a floating reference is sunk and becomes ours);
//   GstRef<T>::addRef(p) adds a reference of its own to a borrowed pointer.
#include <gst/gst.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace media {

namespace detail {

// How a type is counted: GstObject descendants (floating), mini objects
// (messages, buffers, samples, caps, events, queries), plain GObjects.
template <class T>
struct RefTraits;

struct ObjectTraits {
    static void* sinkAdopted(void* p)
    {
        // Floating: ref_sink turns the floating reference into ours without
        // adding one. Not floating: the caller's reference is already ours.
        if (g_object_is_floating(p))
            g_object_ref_sink(p);
        return p;
    }
    // A borrowed object stays as it was: if it is floating, its floating
    // reference still belongs to whoever made it.
    static void* add(void* p) { return g_object_ref(p); }
    static void release(void* p) { g_object_unref(p); }
};

struct MiniObjectTraits {
    static void* sinkAdopted(void* p) { return p; }
    static void* add(void* p) { return gst_mini_object_ref(GST_MINI_OBJECT_CAST(p)); }
    static void release(void* p) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }
};

template <class T>
constexpr bool isMiniObject = std::is_same_v<T, GstMessage> || std::is_same_v<T, GstBuffer> ||
                              std::is_same_v<T, GstSample> || std::is_same_v<T, GstCaps> ||
                              std::is_same_v<T, GstEvent> || std::is_same_v<T, GstQuery>;

} // namespace detail

template <class T>
class GstRef {
    using Traits = std::conditional_t<detail::isMiniObject<T>, detail::MiniObjectTraits, detail::ObjectTraits>;

public:
    GstRef() = default;
    static GstRef adopt(T* p) { return GstRef(p ? static_cast<T*>(Traits::sinkAdopted(p)) : nullptr); }
    static GstRef addRef(T* p) { return GstRef(p ? static_cast<T*>(Traits::add(p)) : nullptr); }

    GstRef(const GstRef& other) : p_(other.p_ ? static_cast<T*>(Traits::add(other.p_)) : nullptr) {}
    GstRef(GstRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    GstRef& operator=(GstRef other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }
    ~GstRef() { reset(); }

    void reset()
    {
        if (T* p = std::exchange(p_, nullptr))
            Traits::release(p);
    }
    // Hands the reference to a callee that takes ownership of it.
    T* release() { return std::exchange(p_, nullptr); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    explicit GstRef(T* p) : p_(p) {}
    T* p_ = nullptr;
};

// Adopts the reference a GStreamer call returned.
template <class T>
GstRef<T> adopt(T* p)
{
    return GstRef<T>::adopt(p);
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GFree {
    void operator()(gchar* s) const { g_free(s); }
};
struct GstStructureFree {
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GstStructurePtr = std::unique_ptr<GstStructure, GstStructureFree>;

// Receives a GError from a call that reports one through GError**.
class GErrorOut {
public:
    explicit GErrorOut(GErrorPtr& target) : target_(target) {}
    ~GErrorOut() { target_.reset(error_); }
    operator GError**() { return &error_; }

private:
    GErrorPtr& target_;
    GError* error_ = nullptr;
};

} // namespace media

/*
 * Copies element errors to the bus of their pipeline through a GStreamer tracer hook, which sees a
 * message before the element's own posting goes on. The hook serves the whole process, so it
 * passes over pipelines that do not carry the mark kept as qdata. For a marked one it wraps the
 * error in an application message, which the reader of the bus recognises by its structure name.
 * An error is copied only if the hook is installed and the pipeline marked before it is posted.
 */
#include "ErrorTap.h"

#include "GstRef.h"

#include <mutex>

namespace media {

namespace {

constexpr const char* kCopyName = "tovaro-element-error";

GQuark tappedQuark()
{
    static const GQuark quark = g_quark_from_static_string("tovaro-error-tap");
    return quark;
}

// Runs on whichever thread the element posts from, usually its streaming
// thread.
void onPost(GObject*, GstClockTime, GstElement* element, GstMessage* message)
{
    // Only the element that raised the error; bins that pass it upwards
    // post the same message again under their own name.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || GST_MESSAGE_SRC(message) != GST_OBJECT_CAST(element))
        return;
    // Climbs to the outermost ancestor: from a demuxer through decodebin to the pipeline.
    // gst_object_get_parent returns a new reference, which adopt takes over, so the ancestor stays
    // alive while it is looked at.
    auto top = GstRef<GstObject>::addRef(GST_OBJECT_CAST(element));
    while (GstObject* parent = gst_object_get_parent(top.get()))
        top = adopt(parent);
    // An element without a parent is passed over, so an error the pipeline raises itself is not
    // copied.
    if (top.get() == GST_OBJECT_CAST(element) || !GST_IS_PIPELINE(top.get()) ||
        !g_object_get_qdata(G_OBJECT(top.get()), tappedQuark()))
        return;
    GErrorPtr error;
    gchar* rawDebug = nullptr;
    gst_message_parse_error(message, GErrorOut(error), &rawDebug);
    GCharPtr debug(rawDebug);
    // The structure takes its own copies of the error and the debug string; the locals can be
    // freed on return.
    GstStructure* copy =
        gst_structure_new(kCopyName, "error", G_TYPE_ERROR, error.get(), "debug", G_TYPE_STRING, debug.get(), nullptr);
    // Posting on the bus directly passes no bin and does not run this hook again.
    auto bus = adopt(gst_element_get_bus(GST_ELEMENT_CAST(top.get())));
    if (bus)
        gst_bus_post(bus.get(), gst_message_new_application(GST_OBJECT_CAST(element), copy));
}

struct ErrorTapObject {
    GstTracer parent;
};
struct ErrorTapObjectClass {
    GstTracerClass parent_class;
};

G_DEFINE_TYPE(ErrorTapObject, tovaro_error_tap, GST_TYPE_TRACER)

void tovaro_error_tap_class_init(ErrorTapObjectClass*) {}

void tovaro_error_tap_init(ErrorTapObject* self)
{
    gst_tracing_register_hook(GST_TRACER(self), "element-post-message-pre", G_CALLBACK(onPost));
}

} // namespace

void InstallErrorTap()
{
    // A second tracer would register the hook again and copy each error twice.
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Tracers live as long as the process; this one holds no state.
        GstRef<GstObject>::adopt(GST_OBJECT(g_object_new(tovaro_error_tap_get_type(), nullptr))).release();
    });
}

void TapErrorsOf(GstElement* pipeline)
{
    // Only the presence of the value counts; onPost tests it for non-null.
    g_object_set_qdata(G_OBJECT(pipeline), tappedQuark(), GINT_TO_POINTER(1));
}

const GError* TappedError(GstMessage* message, const gchar** debug)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_APPLICATION)
        return nullptr;
    const GstStructure* s = gst_message_get_structure(message);
    if (!s || !gst_structure_has_name(s, kCopyName))
        return nullptr;
    if (debug)
        *debug = gst_structure_get_string(s, "debug");
    const GValue* value = gst_structure_get_value(s, "error");
    return value && G_VALUE_HOLDS(value, G_TYPE_ERROR) ? static_cast<const GError*>(g_value_get_boxed(value)) : nullptr;
}

} // namespace media

/*
 * Exercises the COM-style runtime: HRESULT checks, interface queries, class registration and
 * creation, per-thread error text and the release of media types. A stub object offers two
 * interfaces and lacks IVideoWindow, so the same object serves queries that succeed and queries
 * that must fail. Initialisation and class registration outlast a single call, so each test that
 * changes them undoes the change before it ends. One test depends on that, since it starts by
 * expecting the runtime to be uninitialised and the class unknown.
 */
#include "MediaInterfaces.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Thing : IMediaControl, IBasicAudio {
    HRESULT Run() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT GetState(std::int32_t, OAFilterState*) override { return E_NOTIMPL; }
    HRESULT put_Volume(std::int32_t) override { return S_OK; }
    HRESULT get_Volume(std::int32_t*) override { return S_OK; }
    HRESULT put_Balance(std::int32_t) override { return S_OK; }
    HRESULT get_Balance(std::int32_t*) override { return S_OK; }
};

constexpr CLSID kThing{0xabcdef, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Ties CoUninitialize to scope exit, so the pair stays balanced even when an assertion returns
// early.
struct ComInit {
    ComInit() { CoInitialize(nullptr); }
    ~ComInit() { CoUninitialize(); }
};

TEST(HResult, TopBitDecides)
{
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
    // ERROR_FILE_EXISTS is 80, or 0x50, placed in the low word under the failure bit and facility
    // 7.
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)), 0x80070050u);
}

TEST(Com, QueryInterfaceCrossesInterfacesAndRefusesMissingOnes)
{
    ComPtr<IMediaControl> control = std::make_shared<Thing>();
    ComPtr<IBasicAudio> audio;
    EXPECT_EQ(QueryInterface(control, audio), S_OK);
    EXPECT_EQ(std::dynamic_pointer_cast<IUnknown>(audio), std::dynamic_pointer_cast<IUnknown>(control));

    ComPtr<IVideoWindow> window;
    EXPECT_EQ(QueryInterface(control, window), E_NOINTERFACE);
    EXPECT_FALSE(window);

    ComPtr<IMediaControl> empty;
    // audio still holds the object from the first query, so the check below proves that a failed
    // query clears its output.
    EXPECT_EQ(QueryInterface(empty, audio), E_POINTER);
    EXPECT_FALSE(audio);
}

TEST(Com, CreateInstanceNeedsInitialisationAndARegisteredClass)
{
    ComPtr<IMediaControl> out;
    // Must run before init is constructed, or the uninitialised state can no longer be observed.
    EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, out), CO_E_NOTINITIALIZED);
    ComInit init;
    EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, out), REGDB_E_CLASSNOTREG);
    {
        ScopedClassRegistration reg(kThing, [] { return std::make_shared<Thing>(); });
        EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, out), S_OK);
        EXPECT_TRUE(out);
        ComPtr<IVideoWindow> window;
        // The class is found and its object made, but the interface is absent, which is a
        // different error from an unregistered class.
        EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, window), E_NOINTERFACE);
    }
    EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, out), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(out);
}

TEST(Com, ScopedRegistrationRestoresTheEarlierFactory)
{
    ComInit init;
    int made = 0;
    // The factory captures made by reference, so it has to be unregistered before this function
    // returns.
    CoRegisterClass(kThing, [&] { ++made; return std::make_shared<Thing>(); });
    {
        ScopedClassRegistration fake(kThing, [] { return ComPtr<IUnknown>(); });
        ComPtr<IMediaControl> out;
        EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, out), E_OUTOFMEMORY);
    }
    ComPtr<IMediaControl> out;
    EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, out), S_OK);
    // Exactly one call: the creation inside the block went to the fake, and the later one came
    // back here.
    EXPECT_EQ(made, 1);
    CoUnregisterClass(kThing);
}

TEST(Com, ErrorDescriptionIsPerThread)
{
    SetErrorDescription("no playable streams");
    std::string seenElsewhere = "unset";
    std::thread([&] { seenElsewhere = GetErrorDescription(); }).join();
    EXPECT_EQ(seenElsewhere, "");
    EXPECT_EQ(GetErrorDescription(), "no playable streams");
    ClearErrorDescription();
    EXPECT_EQ(GetErrorDescription(), "");
}

TEST(MediaTypes, FreeMediaTypeReleasesFormatAndObject)
{
    AM_MEDIA_TYPE mt{};
    mt.cbFormat = sizeof(VIDEOINFOHEADER);
    mt.pbFormat = static_cast<std::uint8_t*>(CoTaskMemAlloc(mt.cbFormat));
    auto object = std::make_shared<Thing>();
    mt.pUnk = object;
    // Two owners, the local pointer and mt.pUnk; the count falls back to 1 once FreeMediaType
    // drops its share.
    EXPECT_EQ(object.use_count(), 2);
    FreeMediaType(mt);
    EXPECT_EQ(mt.pbFormat, nullptr);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(object.use_count(), 1);
}

} // namespace

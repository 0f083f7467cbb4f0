#pragma once
// A player on scripted graph and grabber objects, with a real host widget
// (Qt's offscreen platform) so that the host's two status texts are seen.
#include "FakeGraph.h"
#include "TestSupport.h"
#include "VantuPlayer.h"
#include "WindowQt.h"

#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

class PlayerFixture : public ::testing::Test {
protected:
    PlayerFixture()
    {
        player.setStrVideoLoaded("loaded");
        player.setStrVideoNotLoaded("not loaded");
        host.setWindowTitle("host");
        // As the window does at its creation, before any file exists.
        player.SetOwnerWindow(Host());
    }

    HWND Host() const { return HandleOf(&host); }
    std::string HostText() const { return host.windowTitle().toStdString(); }

    // Opens a file and forgets the calls made so far.
    HRESULT Open(const std::u16string& name = u"clip.mp4")
    {
        const HRESULT r = player.OpenFile(name);
        s.log.clear();
        return r;
    }

    Script s;
    testsupport::ComScope com;
    ScopedClassRegistration graphClass{CLSID_FilterGraph, [this] { return MakeFakeGraph(s); }};
    ScopedClassRegistration grabberClass{CLSID_SampleGrabber, [this] { return MakeFakeGrabber(s); }};
    QWidget host;
    TVantuPlayer player; // last: closed before anything it uses goes away
};

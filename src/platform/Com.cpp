/*
 * Keeps one process-wide map from class id to factory and creates objects by looking a factory up
 * and running it. Threads share the map behind a mutex, while the initialisation count and error
 * text belong to each thread. A thread must call CoInitialize before creating objects; registering
 * needs no such call.
 */
#include "Com.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const
    {
        if (a.Data1 != b.Data1)
            return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2)
            return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3)
            return a.Data3 < b.Data3;
        return a.Data4 < b.Data4;
    }
};

struct Registry {
    std::mutex lock;
    std::map<CLSID, ClassFactory, GuidLess> classes;
};

Registry& registry()
{
    static Registry r;
    return r;
}

thread_local int initCount = 0;
thread_local std::string errorDescription;

} // namespace

HRESULT CoInitialize(void*)
{
    // Two calls return S_OK, then S_FALSE, and need two CoUninitialize calls to undo.
    return ++initCount == 1 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (initCount > 0)
        --initCount;
}

void CoRegisterClass(const CLSID& clsid, ClassFactory factory)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // An empty factory erases the entry, so the map holds only callable ones.
    if (factory)
        r.classes[clsid] = std::move(factory);
    else
        r.classes.erase(clsid);
}

void CoUnregisterClass(const CLSID& clsid)
{
    CoRegisterClass(clsid, nullptr);
}

ScopedClassRegistration::ScopedClassRegistration(const CLSID& clsid, ClassFactory factory)
    : clsid_(clsid)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    if (auto it = r.classes.find(clsid); it != r.classes.end())
        previous_ = it->second;
    if (factory)
        r.classes[clsid] = std::move(factory);
    else
        r.classes.erase(clsid);
}

ScopedClassRegistration::~ScopedClassRegistration()
{
    // Nested registrations of one id must end in reverse order, or the inner one puts back the
    // outer's factory after that has ended.
    CoRegisterClass(clsid_, std::move(previous_));
}

HRESULT CoCreateInstanceUnknown(const CLSID& clsid, IUnknown* outer, std::uint32_t,
                                ComPtr<IUnknown>& out)
{
    out.reset();
    if (outer)
        return E_INVALIDARG;
    if (initCount == 0)
        return CO_E_NOTINITIALIZED;
    ClassFactory factory;
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        auto it = r.classes.find(clsid);
        if (it == r.classes.end())
            return REGDB_E_CLASSNOTREG;
        // Copied to run after the lock is released: the mutex is not recursive, and a factory may
        // itself create or register classes.
        factory = it->second;
    }
    out = factory();
    return out ? S_OK : E_OUTOFMEMORY;
}

void* CoTaskMemAlloc(std::size_t size)
{
    // malloc(0) may return null, which would look like a failure.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* p)
{
    std::free(p);
}

void SetErrorDescription(std::string text)
{
    errorDescription = std::move(text);
}

std::string GetErrorDescription()
{
    return errorDescription;
}

void ClearErrorDescription()
{
    errorDescription.clear();
}

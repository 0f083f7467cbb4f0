#pragma once
// Component services: counted interface references, interface queries, the
// class registry behind CoCreateInstance, task memory and the per-thread
// error description that a failing call leaves for its caller.
#include "HResult.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::array<std::uint8_t, 8> Data4;

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
using CLSID = GUID;
constexpr GUID GUID_NULL{};

// Every interface derives virtually from IUnknown, so that one object can
// implement several of them and be queried from any.
struct IUnknown {
    virtual ~IUnknown() = default;
};

// A counted reference: assigning releases the previous object, reset()
// leaves the holder empty.
template <class I>
using ComPtr = std::shared_ptr<I>;

// Queries interface I from an object held through any of its interfaces.
template <class I, class From>
HRESULT QueryInterface(const ComPtr<From>& from, ComPtr<I>& out)
{
    if (!from) {
        out.reset();
        return E_POINTER;
    }
    out = std::dynamic_pointer_cast<I>(from);
    return out ? S_OK : E_NOINTERFACE;
}

constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;

// Initialises component services for the calling thread; calls nest.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

using ClassFactory = std::function<ComPtr<IUnknown>()>;

// Registers the factory for a class id, replacing any earlier one.
void CoRegisterClass(const CLSID& clsid, ClassFactory factory);
void CoUnregisterClass(const CLSID& clsid);

// Installs a factory for the lifetime of the object and restores what was
// registered before (tests put fakes in place this way).
class ScopedClassRegistration {
public:
    ScopedClassRegistration(const CLSID& clsid, ClassFactory factory);
    ~ScopedClassRegistration();
    ScopedClassRegistration(const ScopedClassRegistration&) = delete;
    ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

private:
    CLSID clsid_;
    ClassFactory previous_;
};

// Creates an instance of a registered class. outer must be null: there is no
// aggregation.
HRESULT CoCreateInstanceUnknown(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                                ComPtr<IUnknown>& out);

template <class I>
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, ComPtr<I>& out)
{
    out.reset();
    ComPtr<IUnknown> object;
    HRESULT hr = CoCreateInstanceUnknown(clsid, outer, context, object);
    if (FAILED(hr))
        return hr;
    return QueryInterface(object, out);
}

void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* p);

// The readable reason of the last failure on this thread, as the component
// that failed described it (empty when none was given).
void SetErrorDescription(std::string text);
std::string GetErrorDescription();
void ClearErrorDescription();

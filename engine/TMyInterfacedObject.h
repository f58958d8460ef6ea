#pragma once
// COM-style interfaces without reference counting: objects of this family are freed by their
// owners, explicitly, so AddRef and Release change nothing and free nothing.

#include <cstdint>

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

struct TGUID {
  std::uint32_t D1;
  std::uint16_t D2;
  std::uint16_t D3;
  std::uint8_t D4[8];

  friend bool operator==(const TGUID& a, const TGUID& b) {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return false;
    return true;
  }
};

// {00000000-0000-0000-C000-000000000046}
constexpr TGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The three first slots of every interface. No virtual destructor: it would take slots of its own,
// and interfaces never free what they point to.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const TGUID& IID, void** Obj) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class TMyInterfacedObject : public IUnknown {
 public:
  TMyInterfacedObject() = default;
  TMyInterfacedObject(const TMyInterfacedObject&) = delete;
  TMyInterfacedObject& operator=(const TMyInterfacedObject&) = delete;
  virtual ~TMyInterfacedObject() = default;

  // S_OK and the interface pointer for IUnknown; E_NOINTERFACE and a null pointer otherwise.
  HRESULT QueryInterface(const TGUID& IID, void** Obj) override {
    if (IID == IID_IUnknown) {
      if (Obj != nullptr) *Obj = static_cast<IUnknown*>(this);
      return S_OK;
    }
    if (Obj != nullptr) *Obj = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 200; }
};

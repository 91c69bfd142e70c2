// CUnknown: the COM object model of every class built on the base classes.
//
// Each object has a non-delegating IUnknown (NonDelegatingQueryInterface/AddRef/Release) that
// owns its reference count, and an owner: the outer object when aggregated, otherwise itself.
// The interfaces a class exposes forward QueryInterface, AddRef and Release to the owner
// through DECLARE_IUNKNOWN, so every interface of one object shares one count.
//
// The count starts at 0: whoever creates an object with new takes the first reference (often
// a graph's AddFilter). The object deletes itself when the count falls back to 0.
// AddRef and Release are atomic and may be called on any thread.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

// The non-delegating half of IUnknown.
class INonDelegatingUnknown {
 public:
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // name is a static diagnostic string (may be null) that is not copied. outer is the
  // aggregating object's IUnknown, or null for a stand-alone object; it is not counted.
  CUnknown(const char* name, IUnknown* outer);
  CUnknown(const char* name, IUnknown* outer, HRESULT* phr);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  // Answers IID_IUnknown with the non-delegating IUnknown; override to add interfaces and
  // call this for the rest. *ppv gets one reference; E_NOINTERFACE sets it to null.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  // Deletes the object when the count reaches 0.
  ULONG NonDelegatingRelease() override;

  // Where the interfaces' IUnknown calls go: the outer object, or this object's own
  // non-delegating IUnknown.
  IUnknown* GetOwner() const { return owner_; }
  // This object's non-delegating IUnknown seen as an IUnknown (what an aggregator holds).
  IUnknown* NonDelegatingUnknown() { return &inner_; }
  const char* Name() const { return name_; }

 protected:
  std::atomic<LONG> m_cRef{0};

 private:
  // Adapts the non-delegating methods to the IUnknown shape.
  class Inner final : public IUnknown {
   public:
    explicit Inner(CUnknown* self) : self_(self) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return self_->NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
    ULONG Release() override { return self_->NonDelegatingRelease(); }

   private:
    CUnknown* self_;
  };

  const char* name_;
  Inner inner_{this};
  IUnknown* owner_;
};

// Hands out an interface from NonDelegatingQueryInterface: *ppv = unknown with one new
// reference. E_POINTER when ppv is null.
HRESULT GetInterface(IUnknown* unknown, void** ppv);

// Put in the public part of a class that derives from CUnknown and from COM interfaces: the
// interfaces' IUnknown methods forward to the owner.
#define DECLARE_IUNKNOWN                                                                               \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                          \
  ULONG Release() override { return GetOwner()->Release(); }

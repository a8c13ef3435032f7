// Small COM helpers: an owning interface pointer and handler objects made from lambdas.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace vorna::shell::win32 {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  ComRef& operator=(ComRef other) {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  // Takes over a reference the caller already holds.
  static ComRef adopt(T* ptr) {
    ComRef ref;
    ref.ptr_ = ptr;
    return ref;
  }
  // Adds a reference of its own.
  static ComRef share(T* ptr) {
    if (ptr != nullptr) ptr->AddRef();
    return adopt(ptr);
  }
  void reset() {
    if (ptr_ != nullptr) ptr_->Release();
    ptr_ = nullptr;
  }
  T** put() {
    reset();
    return &ptr_;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  template <class U>
  ComRef<U> query(const IID& iid) const {
    ComRef<U> result;
    if (ptr_ != nullptr) {
      ptr_->QueryInterface(iid, reinterpret_cast<void**>(result.put()));
    }
    return result;
  }

 private:
  T* ptr_ = nullptr;
};

// IUnknown for a COM object of this program that implements one interface. Made with one
// reference, which its creator owns.
template <class Interface, const IID& Iid>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, Iid) || IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A COM object implementing one handler interface whose only method is Invoke(Args...).
template <class Interface, const IID& Iid, class... Args>
class Handler final : public ComObject<Interface, Iid> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

  // A new handler with one reference, owned by the returned ComRef.
  static ComRef<Interface> make(std::function<HRESULT(Args...)> invoke) {
    return ComRef<Interface>::adopt(new Handler(std::move(invoke)));
  }

 private:
  std::function<HRESULT(Args...)> invoke_;
};

}  // namespace vorna::shell::win32

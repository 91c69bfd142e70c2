// The compressor catalogue: FindVideoCompressor, which creates the video compressor of a given
// friendly name for the writer graph, and the native method nativeGetVideoCompressorNames,
// which appends every video compressor's friendly name to a Java list.
//
// Both walk the system device enumerator's video compressor category, afresh on every call,
// in the same steps (WalkVideoCompressors), and differ only in what they do with each name.
// They run on the calling Java thread, in the apartment the library gave it; they keep nothing
// between calls and take no lock. Every object of the walk is released before it returns;
// only the filter FindVideoCompressor hands out outlives it, owned by the caller.
#include "writer/compressor_catalogue.h"

#include <cstdlib>

#include "binding/handle_fields.h"
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "platform/base/wide_string.h"
#include "platform/com/class_registry.h"
#include "platform/com/property_bag.h"
#include "platform/media/capture_interfaces.h"
#include "platform/media/media_guids.h"

namespace {

// A friendly name ends at its first NUL; a null BSTR is the empty name.
const WCHAR* NameUnits(BSTR name) { return name != nullptr ? name : u""; }

// Unit by unit as unsigned 16-bit values, up to the first NUL of either: equal only when both
// end together. No case folding, no trimming.
bool SameName(const WCHAR* a, const WCHAR* b) {
  size_t i = 0;
  while (a[i] != 0 && a[i] == b[i]) ++i;
  return a[i] == b[i];
}

// The catalogue walk of both operations:
//   1. create the system device enumerator;
//   2. ask it for the video compressor category's monikers (only S_OK goes on: S_FALSE means
//      an empty category, with no enumerator);
//   3. take the next moniker (only S_OK goes on);
//   4. bind it to its property bag (a failure skips the entry);
//   5. read "FriendlyName" into an initialised VARIANT (a failure, or a value that is not a
//      string, skips the entry);
//   6. work(moniker, name, &status) on the name, then clear the VARIANT;
//   7. release the bag and the moniker, and go back to 3 while work answered true;
//   8. release the moniker enumerator and the device enumerator.
// work borrows the moniker and the name for the call; it may set the walk's status (status
// holds the walk's status so far). Returns the status of the last call that set it: a failing
// step 1 or 2, S_FALSE of step 2 or 3, the end of the enumeration, or what work set last.
template <class Work>
HRESULT WalkVideoCompressors(Work work) {
  ICreateDevEnum* deviceEnum = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&deviceEnum));
  if (FAILED(hr)) return hr;

  IEnumMoniker* monikers = nullptr;
  hr = deviceEnum->CreateClassEnumerator(CLSID_VideoCompressorCategory, &monikers, 0);
  if (hr == S_OK && monikers != nullptr) {
    bool goOn = true;
    IMoniker* moniker = nullptr;
    while (goOn && (hr = monikers->Next(1, &moniker, nullptr)) == S_OK) {
      IPropertyBag* bag = nullptr;
      const HRESULT bound = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
      if (SUCCEEDED(bound) && bag != nullptr) {
        VARIANT name;
        VariantInit(&name);
        const HRESULT read = bag->Read(u"FriendlyName", &name, nullptr);
        // A value of another kind than a string counts as no friendly name.
        if (SUCCEEDED(read) && name.vt == VT_BSTR) goOn = work(moniker, NameUnits(name.bstrVal), &hr);
        VariantClear(&name);
      }
      if (bag != nullptr) bag->Release();
      moniker->Release();
      moniker = nullptr;
    }
  }

  if (monikers != nullptr) monikers->Release();
  deviceEnum->Release();
  return hr;
}

}  // namespace

HRESULT FindVideoCompressor(JNIEnv* env, jstring name, IBaseFilter** ppCompressor) {
  if (ppCompressor == nullptr) return E_POINTER;
  *ppCompressor = nullptr;
  if (name == nullptr) return S_OK;
  WCHAR* wanted = CopyJavaStringW(env, name);
  if (wanted == nullptr) return E_OUTOFMEMORY;

  const HRESULT hr = WalkVideoCompressors([&](IMoniker* moniker, const WCHAR* friendlyName, HRESULT* status) {
    if (!SameName(friendlyName, wanted)) return true;
    *status = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(ppCompressor));
    // The first match that binds ends the search; a match that does not bind lets later
    // entries of the same name be tried.
    return *ppCompressor == nullptr;
  });

  std::free(wanted);
  return hr;
}

// The list is not validated beyond what keeps the process safe: a null list adds nothing, and
// an object without "add" leaves GetMethodID's NoSuchMethodError pending for Java. Each added
// name's local reference is deleted at once, so a long catalogue needs no more than a few. When
// NewString or "add" throws (an unmodifiable list, say), the walk stops there, releases what it
// holds and returns with the exception pending; the names added before stay in the list.
extern "C" JNIEXPORT void JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeGetVideoCompressorNames(
    JNIEnv* env, jclass, jobject list) {
  if (FAILED(EnterNativeMethod())) return;
  if (list == nullptr) return;
  jclass listClass = env->GetObjectClass(list);
  jmethodID add = env->GetMethodID(listClass, "add", "(Ljava/lang/Object;)Z");
  if (add == nullptr) return;

  WalkVideoCompressors([&](IMoniker*, const WCHAR* friendlyName, HRESULT*) {
    jstring javaName = env->NewString(reinterpret_cast<const jchar*>(friendlyName),
                                      static_cast<jsize>(WideLength(friendlyName)));
    if (javaName == nullptr) return false;
    env->CallBooleanMethod(list, add, javaName);
    env->DeleteLocalRef(javaName);
    return env->ExceptionCheck() == JNI_FALSE;
  });
}

// Handle-field operations on Java objects, with exactly the JNI calls listed beside each
// declaration in handle_fields.h and nothing tested in between.
#include "binding/handle_fields.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/unknown.h"
#include "platform/media/media_type.h"

namespace {

// The lookup starts at the object's runtime class, so a field inherited from a superclass is found
// too. The signature must match the declared type exactly: "I" for int, "J" for long.
jfieldID FieldOf(JNIEnv* env, jobject object, const char* name, const char* signature) {
  jclass clazz = env->GetObjectClass(object);
  return env->GetFieldID(clazz, name, signature);
}

// Empties a handle field: three JNI calls when it is already empty, otherwise the release step
// and three more to write 0.
template <class Release>
void EmptyField(JNIEnv* env, jobject object, const char* name, Release release) {
  const intptr_t value = GetPointerFieldByName(env, object, name);
  if (value == 0) return;
  // The field still holds the old value while release runs and is cleared only afterwards. A
  // second call then finds 0 and returns, so the native object is released once.
  release(value);
  SetPointerFieldByName(env, object, name, intptr_t{0});
}

}  // namespace

void SetIntFieldByName(JNIEnv* env, jobject object, const char* name, jint value) {
  env->SetIntField(object, FieldOf(env, object, name, "I"), value);
}

void SetLongFieldByName(JNIEnv* env, jobject object, const char* name, jlong value) {
  env->SetLongField(object, FieldOf(env, object, name, "J"), value);
}

void SetPointerFieldByName(JNIEnv* env, jobject object, const char* name, intptr_t value) {
  // The cast sign-extends: in a 32-bit process 0x80000000 is stored as -2147483648, and narrowing
  // it restores the same bits.
  SetLongFieldByName(env, object, name, static_cast<jlong>(value));
}

intptr_t GetPointerFieldByName(JNIEnv* env, jobject object, const char* name) {
  return static_cast<intptr_t>(env->GetLongField(object, FieldOf(env, object, name, "J")));
}

void ReleaseInterfaceField(JNIEnv* env, jobject object, const char* name) {
  // The integer is cast straight to IUnknown* with no base-class adjustment, so the stored address
  // must be that of an IUnknown-compatible interface.
  EmptyField(env, object, name, [](intptr_t value) { reinterpret_cast<IUnknown*>(value)->Release(); });
}

void FreeBufferField(JNIEnv* env, jobject object) {
  EmptyField(env, object, "_buffer", [](intptr_t value) { std::free(reinterpret_cast<void*>(value)); });
}

void FreeMediaTypeField(JNIEnv* env, jobject object) {
  EmptyField(env, object, "_mediaType", [](intptr_t value) { delete reinterpret_cast<CMediaType*>(value); });
}

WCHAR* CopyJavaStringW(JNIEnv* env, jstring string) {
  const jsize length = env->GetStringLength(string);
  // Widened before the addition, so the +1 cannot overflow jsize. "abc" takes four units, 8 bytes.
  auto* copy = static_cast<WCHAR*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  const jchar* characters = env->GetStringChars(string, nullptr);
  std::memcpy(copy, characters, static_cast<size_t>(length) * sizeof(WCHAR));
  // GetStringChars does not promise a terminator, so it is written here.
  copy[length] = 0;
  env->ReleaseStringChars(string, characters);
  return copy;
}

bool HasEmbeddedNul(const WCHAR* copy, jsize length) {
  for (jsize i = 0; i < length; ++i) {
    if (copy[i] == 0) return true;
  }
  return false;
}

// Java handle fields: how a Java object holds the native objects that belong to it.
//
// Every operation looks the object's class and the field up by name anew (GetObjectClass,
// GetFieldID) and tests no JNI result. The class reference is a local one that is not deleted;
// the virtual machine frees it when the native method returns. Run these only on the Java
// thread of the native method in progress, with that thread's JNIEnv.
//
// A handle field is a Java long. A native pointer or cookie is stored at the process's pointer
// width, (jlong)(intptr_t)value, and read back as (intptr_t)field, so any value round-trips
// unchanged, including ones with the top bit set (they read as negative longs in Java). 0 means
// empty; every release skips an empty field and writes nothing.
//
// A field missing from the class, or of another type, is a broken contract with the Java
// classes: GetFieldID then answers null with a pending NoSuchFieldError, the access that
// follows is the virtual machine's to judge (HotSpot reports it fatally under -Xcheck:jni).
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "platform/com/types.h"

// GetObjectClass; GetFieldID(name, "I"); SetIntField.
void SetIntFieldByName(JNIEnv* env, jobject object, const char* name, jint value);

// GetObjectClass; GetFieldID(name, "J"); SetLongField.
void SetLongFieldByName(JNIEnv* env, jobject object, const char* name, jlong value);

// As SetLongFieldByName, with the value widened as a signed pointer-sized integer. Cookies
// (such as a running-object-table registration) go through the integer form, pointers through
// the typed one; SetPointerFieldByName(env, object, name, 0) empties a field.
void SetPointerFieldByName(JNIEnv* env, jobject object, const char* name, intptr_t value);
template <class T>
void SetPointerFieldByName(JNIEnv* env, jobject object, const char* name, T* pointer) {
  SetPointerFieldByName(env, object, name, reinterpret_cast<intptr_t>(pointer));
}
inline void SetPointerFieldByName(JNIEnv* env, jobject object, const char* name, std::nullptr_t) {
  SetPointerFieldByName(env, object, name, intptr_t{0});
}

// GetObjectClass; GetFieldID(name, "J"); GetLongField. The field's value narrowed to the
// pointer width; GetPointerFieldByName<T> gives it as a T*.
intptr_t GetPointerFieldByName(JNIEnv* env, jobject object, const char* name);
template <class T>
T* GetPointerFieldByName(JNIEnv* env, jobject object, const char* name) {
  return reinterpret_cast<T*>(GetPointerFieldByName(env, object, name));
}

// Reads the field; when it is not 0, calls IUnknown::Release on it once (the result is
// ignored), then looks class and field up again and writes 0. Three JNI calls on an empty field,
// six on a full one.
void ReleaseInterfaceField(JNIEnv* env, jobject object, const char* name);

// As ReleaseInterfaceField on the field "_buffer", a C-heap block that is given to free().
void FreeBufferField(JNIEnv* env, jobject object);

// As ReleaseInterfaceField on the field "_mediaType", a CMediaType made with new, which is
// deleted (its destructor frees the format block and releases pUnk).
void FreeMediaTypeField(JNIEnv* env, jobject object);

// A NUL-terminated UTF-16 copy of the whole Java string (embedded U+0000 units included, as
// are surrogate pairs) on the C heap; the caller frees it with free(). GetStringLength;
// GetStringChars; ReleaseStringChars. Null when the allocation fails (the characters are then
// not fetched); a null string is outside the contract.
WCHAR* CopyJavaStringW(JNIEnv* env, jstring string);

// Whether a copy made by CopyJavaStringW holds a NUL before its last unit (length is the Java
// string's length). A path with one must be refused: the part before the NUL would name another
// file than the one the caller checked.
bool HasEmbeddedNul(const WCHAR* copy, jsize length);

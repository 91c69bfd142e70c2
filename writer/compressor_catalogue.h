// The installed video compressors, found by their friendly names in the system device
// enumerator's video compressor category. The catalogue is walked afresh on every call;
// nothing is cached. Runs on the calling Java thread, which has joined an apartment.
#pragma once

#include <jni.h>

#include "platform/media/interfaces.h"

// *ppCompressor is set to null first. A null name: S_OK, no compressor, the catalogue is not
// opened. Otherwise the first entry, in enumeration order, whose friendly name equals the name
// unit for unit (case included) and whose moniker binds: *ppCompressor holds that filter with
// one counted reference for the caller, and the result is the binding's status. No such entry:
// S_FALSE and no compressor. A catalogue that cannot be opened or walked: its failure code.
HRESULT FindVideoCompressor(JNIEnv* env, jstring name, IBaseFilter** ppCompressor);

// The file source filter: loading a movie, and its registration as a source filter.
#include "platform/filters/file_source.h"

#include <cstring>
#include <new>

#include "platform/base/stage_times.h"
#include "platform/base/wide_string.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_memory.h"
#include "platform/filters/decoder_errors.h"
#include "platform/filters/file_source_pin.h"
#include "platform/filters/stock_class_factory.h"
#include "platform/filters/wide_path.h"
#include "platform/media/media_type.h"

namespace {

// Makes the filter available to the class registry and ties it to one movie. Load opens the
// decoder, hands it to a new output pin and remembers the path; GetCurFile answers from that path
// and that pin. Both work under the state lock, and the pin pointer doubles as the sign that a
// movie is loaded.
constexpr DWORD kMeritNormal = 0x00600000;

struct FileSourceRegistrar {
  FileSourceRegistrar() {
    CoRegisterClassEntry(ClassEntry{CLSID_MovieFileSource, "File Source (FFmpeg)", &CFileSource::CreateInstance,
                                    CLASS_ROLE_SOURCE_FILTER, kMeritNormal});
  }
};
// Constructing this object during static initialisation is what enters the class in the registry.
const FileSourceRegistrar registrar;

}  // namespace

HRESULT CFileSource::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return CreateStockInstance<CFileSource>(pUnkOuter, riid, ppv);
}

CFileSource::CFileSource() : CSource("file source", nullptr, CLSID_MovieFileSource) {}

CFileSource::~CFileSource() = default;

HRESULT CFileSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFileSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  if (!pszFileName) return E_POINTER;
  const stage_times::StageTimer timer(stage_times::Stage::kLoadSource);
  CAutoLock lock(&m_cStateLock);
  if (m_pStream) return E_UNEXPECTED;

  std::unique_ptr<WCHAR[]> name(WideDuplicate(pszFileName));
  if (!name) return E_OUTOFMEMORY;
  std::unique_ptr<ffmpeg::MovieDecoder> decoder;
  const ffmpeg::DecoderStatus status = ffmpeg::MovieDecoder::Open(Utf8FromWide(pszFileName), &decoder);
  if (status != ffmpeg::DecoderStatus::kOk) return HresultFromDecoderStatus(status);

  HRESULT hr = S_OK;
  // The pin enters itself into this filter's pin list, which then owns it.
  CFileSourceStream* stream = new (std::nothrow) CFileSourceStream(&hr, this, std::move(decoder));
  if (!stream) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete stream;
    return hr;
  }
  m_pStream = stream;
  m_fileName = std::move(name);
  return S_OK;
}

HRESULT CFileSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  *ppszFileName = nullptr;
  CAutoLock lock(&m_cStateLock);
  if (!m_pStream || !m_fileName) return E_FAIL;
  // Counts the terminator: a path of 5 UTF-16 units takes 12 bytes.
  const size_t bytes = (WideLength(m_fileName.get()) + 1) * sizeof(WCHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, m_fileName.get(), bytes);
  if (pmt) {
    CMediaType type;
    HRESULT hr = m_pStream->GetMediaType(&type);
    if (SUCCEEDED(hr)) hr = CopyMediaType(pmt, &type);
    // The caller's pointer is still null here, so the copy has to be freed before leaving.
    if (FAILED(hr)) {
      CoTaskMemFree(copy);
      return hr;
    }
  }
  *ppszFileName = copy;
  return S_OK;
}

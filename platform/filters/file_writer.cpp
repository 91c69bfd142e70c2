// CFileWriter and its input pin: the file, the writes at offsets, completion and registration.
#include "platform/filters/file_writer.h"

#include <cstring>

#include "platform/com/class_registry.h"
#include "platform/com/task_memory.h"
#include "platform/filters/stock_class_factory.h"
#include "platform/filters/wide_path.h"
#include "platform/media/media_guids.h"

namespace {

struct FileWriterRegistrar {
  FileWriterRegistrar() {
    CoRegisterClassEntry(ClassEntry{CLSID_FileWriter, "File Writer", &CFileWriter::CreateInstance, 0, 0});
  }
};
const FileWriterRegistrar registrar;

}  // namespace

CFileWriterInputPin::CFileWriterInputPin(CFileWriter* filter, HRESULT* phr)
    : CBaseInputPin("File Writer input", filter, &filter->m_csFilter, phr, u"in"), m_pWriter(filter) {}

HRESULT CFileWriterInputPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  return *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFileWriterInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  return m_pWriter->Write(pSample);
}

HRESULT CFileWriterInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pWriter->OnEndOfStream();
}

HRESULT CFileWriterInputPin::Inactive() {
  m_bRunTimeError = false;
  m_bFlushing = false;
  return S_OK;
}

HRESULT CFileWriter::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return CreateStockInstance<CFileWriter>(pUnkOuter, riid, ppv);
}

CFileWriter::CFileWriter(HRESULT* phr) : CBaseFilter("File Writer", nullptr, &m_csFilter, CLSID_FileWriter, phr) {
  m_pInput.reset(new (std::nothrow) CFileWriterInputPin(this, phr));
  if (!m_pInput && phr) *phr = E_OUTOFMEMORY;
  m_fileType.SetType(&MEDIATYPE_Stream);
}

CFileWriter::~CFileWriter() = default;

HRESULT CFileWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CFileWriter::GetPinCount() { return m_pInput ? 1 : 0; }

CBasePin* CFileWriter::GetPin(int n) { return n == 0 ? m_pInput.get() : nullptr; }

HRESULT CFileWriter::Stop() {
  CAutoLock lock(&m_csFilter);
  const HRESULT hr = CBaseFilter::Stop();
  CAutoLock stream(&m_csStream);
  m_stream = State_Stopped;
  m_bEndOfStream = false;
  m_bCompletePosted = false;
  return hr;
}

HRESULT CFileWriter::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped && m_pInput->IsConnected()) {
    // A new stream: the file is written afresh, and an old stream's failure is forgotten.
    CAutoLock file(&m_csFile);
    if (!m_pFile) return E_UNEXPECTED;
    const HRESULT hr = m_pFile->Truncate();
    if (FAILED(hr)) return hr;
    m_hrFailure = S_OK;
  }
  if (m_State == State_Stopped) {
    CAutoLock stream(&m_csStream);
    m_bEndOfStream = false;
    m_bCompletePosted = false;
  }
  const HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  CAutoLock stream(&m_csStream);
  m_stream = State_Paused;
  return S_OK;
}

HRESULT CFileWriter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  CAutoLock stream(&m_csStream);
  m_stream = State_Running;
  if (m_bEndOfStream && !m_bCompletePosted) {
    m_bCompletePosted = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
  return S_OK;
}

HRESULT CFileWriter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  if (!pszFileName) return E_POINTER;
  if (*pszFileName == 0) return E_INVALIDARG;
  CAutoLock lock(&m_csFilter);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  std::unique_ptr<OutputFile> opened;
  HRESULT hr = OutputFile::Open(Utf8FromWide(pszFileName), &opened);
  if (FAILED(hr)) return hr;
  CMediaType type;
  if (pmt) {
    hr = type.Set(*pmt);
    if (FAILED(hr)) return hr;
  } else {
    type.SetType(&MEDIATYPE_Stream);
  }
  CAutoLock file(&m_csFile);
  m_fileName = pszFileName;
  m_fileType = type;
  m_pFile = std::move(opened);
  m_hrFailure = S_OK;
  return S_OK;
}

HRESULT CFileWriter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  *ppszFileName = nullptr;
  CAutoLock lock(&m_csFilter);
  CAutoLock file(&m_csFile);
  if (pmt) {
    const HRESULT hr = CopyMediaType(pmt, &m_fileType);
    if (FAILED(hr)) return hr;
  }
  if (m_fileName.empty()) return S_OK;
  const size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) {
    if (pmt) FreeMediaType(*pmt);
    return E_OUTOFMEMORY;
  }
  std::memcpy(copy, m_fileName.c_str(), bytes);
  *ppszFileName = copy;
  return S_OK;
}

HRESULT CFileWriter::Write(IMediaSample* pSample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (FAILED(pSample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (start < 0) return E_INVALIDARG;
  BYTE* data = nullptr;
  HRESULT hr = pSample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const LONG length = pSample->GetActualDataLength();
  if (length < 0 || (length > 0 && !data)) return E_INVALIDARG;

  CAutoLock file(&m_csFile);
  if (FAILED(m_hrFailure)) return m_hrFailure;
  if (!m_pFile) return E_UNEXPECTED;
  hr = m_pFile->WriteAt(start, data, static_cast<size_t>(length));
  if (FAILED(hr)) m_hrFailure = hr;
  return hr;
}

HRESULT CFileWriter::KeptFailure() {
  CAutoLock file(&m_csFile);
  return m_hrFailure;
}

HRESULT CFileWriter::OnEndOfStream() {
  const HRESULT failure = KeptFailure();
  CAutoLock stream(&m_csStream);
  // An end of stream that lost the race with Stop belongs to the old stream.
  if (m_stream == State_Stopped || m_bEndOfStream) return failure;
  m_bEndOfStream = true;
  if (m_stream == State_Running) {
    m_bCompletePosted = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
  return failure;
}

// CFileSource: the stock file source. IFileSourceFilter::Load opens a movie with the FFmpeg
// movie decoder (whatever libavformat opens; the first video stream) and gives the filter its
// one output pin, CFileSourceStream, which delivers uncompressed 32-bit frames and seeks in
// media time and in frames. Registered as a source filter, so the graph manager's
// AddSourceFilter tries it.
//
// Load fails with a distinct code per reason (see HresultFromDecoderStatus): a missing file,
// one that may not be read, a zero-byte file, a format nobody knows, a damaged header, a file
// without video, a codec without decoder. Loading twice answers E_UNEXPECTED.
//
// Threads and locks: Load and GetCurFile take the state lock, on the application thread. The
// pin's streaming thread never touches the filter's fields.
#pragma once

#include <memory>

#include "platform/base/source_filter.h"
#include "platform/com/guid.h"
#include "platform/media/interfaces.h"
#include "platform/media/media_types.h"

inline constexpr CLSID CLSID_MovieFileSource = {0xE62D69C8, 0x63EE, 0x4F2B, {0x97, 0xF2, 0xAF, 0xE7, 0x81, 0xCE, 0xE0, 0xBE}};

class CFileSourceStream;

class CFileSource : public CSource, public IFileSourceFilter {
 public:
  // ClassCreateFn: a new source, queried for riid. No aggregation (CLASS_E_NOAGGREGATION).
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // The new filter has a reference count of 0 and no pin until Load succeeds.
  CFileSource();
  ~CFileSource() override;

  DECLARE_IUNKNOWN
  // Adds IFileSourceFilter.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // pszFileName: UTF-16 path (borrowed). pmt is ignored: the file says what it holds.
  HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  // *ppszFileName: a copy of the loaded path in task memory (the caller frees it with
  // CoTaskMemFree). pmt, when not null, receives the output pin's type (free it with
  // FreeMediaType). E_FAIL, with *ppszFileName null, before a successful Load.
  HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

 private:
  std::unique_ptr<WCHAR[]> m_fileName;  // guarded by m_cStateLock; set by a successful Load
  CFileSourceStream* m_pStream = nullptr;  // owned through the pin list of CSource
};

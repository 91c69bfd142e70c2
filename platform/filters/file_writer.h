// CFileWriter (CLSID_FileWriter): the renderer at the end of a writing graph. Its one input pin
// ("in") takes a byte stream (MEDIATYPE_Stream, any subtype): each sample is a run of file
// bytes whose start time is the byte offset they go to; the writer puts them there.
//
// The file:
//   - SetFileName opens it there and then, creating it or emptying an existing one, so a path
//     that cannot be written fails at once with the reason's code (output_file.h); a missing
//     directory is never created. Only while stopped (VFW_E_NOT_STOPPED).
//   - Each new stream (Pause from stopped) empties a regular file again, so a graph run twice
//     writes the file afresh.
//   - Samples are written in every state, stopped included: a multiplexer finishes its file
//     when it is told to stop, which comes after this filter has stopped when a graph is
//     stopped from paused (downstream first). Flushes do not drop bytes either.
//   - The file stays open until the filter is destroyed or given another name.
//   - A failed write is kept: that sample and every later one are refused with its code
//     (HRESULT_FROM_WIN32(ERROR_DISK_FULL) when the disk is full, ERROR_WRITE_FAULT for other
//     errors), and end of stream answers it, until the next stream. The writer posts no
//     event for it: the filter that delivered the bytes learns of it and tells the graph.
//
// Completion: end of stream while running posts EC_COMPLETE once per stream; end of stream
// while paused is remembered and posted at Run; Stop forgets it. Pause answers S_OK at once (a
// file needs no cue). A connected writer without a file refuses to leave stopped
// (E_UNEXPECTED).
//
// Threads and locks:
//   m_csFilter  state lock, shared with the pin: state changes, connections, SetFileName,
//               GetCurFile.
//   m_csFile    guards the open file, its name and the kept failure; held through each write
//               (the upstream streaming thread, or the thread that stops the filter above).
//   m_csStream  guards the completion flags; held while EC_COMPLETE is posted, so Pause and
//               Stop wait for a posting in progress.
// Lock order: m_csFilter, m_csFile, m_csStream.
#pragma once

#include <memory>
#include <string>

#include "platform/base/base_filter.h"
#include "platform/base/critical_section.h"
#include "platform/base/input_pin.h"
#include "platform/filters/output_file.h"
#include "platform/media/capture_interfaces.h"
#include "platform/media/media_type.h"

class CFileWriter;

class CFileWriterInputPin : public CBaseInputPin {
 public:
  CFileWriterInputPin(CFileWriter* filter, HRESULT* phr);

  // MEDIATYPE_Stream, any subtype and format.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // Writes the sample's bytes at its offset (see the filter). E_POINTER,
  // VFW_E_NOT_CONNECTED, VFW_E_SAMPLE_TIME_NOT_SET for a sample without a time, E_INVALIDARG
  // for a negative offset, E_UNEXPECTED without a file, or the kept failure.
  HRESULT Receive(IMediaSample* pSample) override;
  // The base's checks, then the completion; answers the kept write failure, if any.
  HRESULT EndOfStream() override;
  // Leaves the allocator committed: the pin upstream commits and decommits it, and may still
  // deliver the file's last bytes after this filter has stopped.
  HRESULT Inactive() override;

 private:
  CFileWriter* m_pWriter;
};

class CFileWriter : public CBaseFilter, public IFileSinkFilter {
 public:
  // Class factory of the registry: no aggregation (CLASS_E_NOAGGREGATION).
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // *phr becomes E_OUTOFMEMORY when the pin cannot be made.
  explicit CFileWriter(HRESULT* phr);
  ~CFileWriter() override;

  DECLARE_IUNKNOWN
  // Adds IFileSinkFilter.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

  // IFileSinkFilter. SetFileName: E_POINTER for null, E_INVALIDARG for an empty name,
  // VFW_E_NOT_STOPPED, or the file's open failure (the writer then keeps the file it had).
  // pmt, when given, is kept and handed back by GetCurFile. GetCurFile: S_OK with null and an
  // empty type when no name is set; E_OUTOFMEMORY.
  HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

 private:
  friend class CFileWriterInputPin;

  HRESULT Write(IMediaSample* pSample);
  HRESULT OnEndOfStream();
  HRESULT KeptFailure();

  CCritSec m_csFilter;
  CCritSec m_csFile;
  CCritSec m_csStream;

  std::unique_ptr<CFileWriterInputPin> m_pInput;

  // Guarded by m_csFile.
  std::unique_ptr<OutputFile> m_pFile;
  std::u16string m_fileName;
  CMediaType m_fileType;
  HRESULT m_hrFailure = S_OK;

  // Guarded by m_csStream.
  FILTER_STATE m_stream = State_Stopped;
  bool m_bEndOfStream = false;
  bool m_bCompletePosted = false;
};

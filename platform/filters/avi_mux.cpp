// CAviMux: the stream of one file, its delivery through the output pin, and registration.
#include "platform/filters/avi_mux.h"

#include <algorithm>
#include <cstring>

#include "platform/com/class_registry.h"
#include "platform/filters/avi_mux_format.h"
#include "platform/filters/avi_mux_pins.h"
#include "platform/filters/avi_writer_errors.h"
#include "platform/filters/stock_class_factory.h"
#include "platform/media/media_guids.h"

namespace {

struct AviMuxRegistrar {
  AviMuxRegistrar() { CoRegisterClassEntry(ClassEntry{CLSID_AviDest, "AVI Mux", &CAviMux::CreateInstance, 0, 0}); }
};
const AviMuxRegistrar registrar;

// Marks a sample that says nothing of its place in time: it follows the last frame.
constexpr int64_t kNextFrame = -1;

// The frame a start time falls on, rounded to the nearest; before 0 is frame 0.
int64_t FrameNumberAt(REFERENCE_TIME start, REFERENCE_TIME duration) {
  if (start <= 0) return 0;
  return start / duration + ((start % duration) * 2 >= duration ? 1 : 0);
}

}  // namespace

bool CAviMux::OutputSink::Delivered(HRESULT hr) {
  if (hr == S_OK) return true;
  // S_FALSE asks for no more bytes: the file would have a hole.
  failure_ = FAILED(hr) ? hr : HresultFromWin32(ERROR_WRITE_FAULT);
  return false;
}

bool CAviMux::OutputSink::WriteInPlace(int64_t offset, const uint8_t* data, size_t size) {
  // The writer never hands out more than an int's worth of bytes at once.
  const LONG length = static_cast<LONG>(size);
  run_.SetPointer(const_cast<BYTE*>(data), length);  // the actual length too
  REFERENCE_TIME start = offset;
  REFERENCE_TIME stop = offset + length;
  run_.SetTime(&start, &stop);
  const HRESULT hr = pin_->Deliver(&run_);
  run_.SetPointer(nullptr, 0);  // the bytes are the writer's again
  return Delivered(hr);
}

bool CAviMux::OutputSink::Write(int64_t offset, const uint8_t* data, size_t size) {
  if (pin_->WritesInPlace()) return WriteInPlace(offset, data, size);
  while (size > 0) {
    IMediaSample* sample = nullptr;
    HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    BYTE* buffer = nullptr;
    if (SUCCEEDED(hr)) hr = sample->GetPointer(&buffer);
    if (SUCCEEDED(hr) && sample->GetSize() <= 0) hr = VFW_E_BUFFER_OVERFLOW;
    if (FAILED(hr)) {
      if (sample) sample->Release();
      failure_ = hr;
      return false;
    }
    const size_t run = std::min(size, static_cast<size_t>(sample->GetSize()));
    std::memcpy(buffer, data, run);
    sample->SetActualDataLength(static_cast<LONG>(run));
    REFERENCE_TIME start = offset;
    REFERENCE_TIME stop = offset + static_cast<REFERENCE_TIME>(run);
    sample->SetTime(&start, &stop);
    hr = pin_->Deliver(sample);
    sample->Release();
    if (!Delivered(hr)) return false;
    data += run;
    size -= run;
    offset = stop;
  }
  return true;
}

HRESULT CAviMux::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return CreateStockInstance<CAviMux>(pUnkOuter, riid, ppv);
}

CAviMux::CAviMux(HRESULT* phr) : CBaseFilter("AVI Mux", nullptr, &m_csFilter, CLSID_AviDest, phr) {
  m_pInput.reset(new (std::nothrow) CAviMuxInputPin(this, phr));
  if (m_pInput) m_pOutput.reset(new (std::nothrow) CAviMuxOutputPin(this, phr));
  if (m_pOutput) m_pSink.reset(new (std::nothrow) OutputSink(m_pOutput.get()));
  if (!m_pSink && phr) *phr = E_OUTOFMEMORY;
}

CAviMux::~CAviMux() {
  // The writer may still hold an unfinished file; it writes nothing when it goes.
  m_pWriter.reset();
}

int CAviMux::GetPinCount() { return m_pSink ? 2 : 0; }

CBasePin* CAviMux::GetPin(int n) {
  if (!m_pSink) return nullptr;
  if (n == 0) return m_pInput.get();
  if (n == 1) return m_pOutput.get();
  return nullptr;
}

HRESULT CAviMux::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) {
    CAutoLock receiving(&m_csReceive);
    m_pWriter.reset();
    m_pSink->Reset();
    m_bFinished = false;
    m_hrFailure = S_OK;
  }
  return CBaseFilter::Pause();
}

HRESULT CAviMux::Stop() {
  CAutoLock lock(&m_csFilter);
  HRESULT finished = S_OK;
  if (m_State != State_Stopped) {
    // Before the pins stop: the output's allocator is still committed, so the file's last
    // bytes can go downstream. Taking the lock waits for a Receive in progress.
    CAutoLock receiving(&m_csReceive);
    if (m_pInput->IsConnected() && !m_bFinished && SUCCEEDED(m_hrFailure)) finished = FinishLocked();
    m_pWriter.reset();
  }
  const HRESULT hr = CBaseFilter::Stop();
  return FAILED(hr) ? hr : finished;
}

HRESULT CAviMux::Receive(IMediaSample* pSample) {
  CAutoLock receiving(&m_csReceive);
  if (FAILED(m_hrFailure)) return m_hrFailure;
  if (m_bFinished) return VFW_E_SAMPLE_REJECTED_EOS;
  HRESULT hr = StartLocked();
  if (FAILED(hr)) return hr;

  BYTE* data = nullptr;
  hr = pSample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const LONG length = pSample->GetActualDataLength();
  if (length < 0) return VFW_E_BUFFER_UNDERFLOW;
  size_t bytes = static_cast<size_t>(length);
  const size_t frameBytes = m_pWriter->frame_bytes();
  if (frameBytes != 0) {
    // Uncompressed: the frame is the first biSizeImage bytes, whatever the sample's length.
    if (bytes < frameBytes) return VFW_E_BUFFER_UNDERFLOW;
    bytes = frameBytes;
  }
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const int64_t number = SUCCEEDED(pSample->GetTime(&start, &stop))
                             ? FrameNumberAt(start, m_format.frame_duration)
                             : kNextFrame;
  const bool key = pSample->IsSyncPoint() == S_OK;
  const ffmpeg::AviWriterStatus status = m_pWriter->WriteFrame(data, bytes, number, key);
  if (status != ffmpeg::AviWriterStatus::kOk) return FailLocked(CodeFor(status));
  return S_OK;
}

HRESULT CAviMux::EndOfStream() {
  HRESULT own = S_OK;
  {
    CAutoLock receiving(&m_csReceive);
    if (FAILED(m_hrFailure)) {
      own = m_hrFailure;
    } else if (!m_bFinished) {
      own = FinishLocked();
    }
  }
  const HRESULT downstream = m_pOutput->DeliverEndOfStream();
  return FAILED(own) ? own : downstream;
}

HRESULT CAviMux::StartLocked() {
  if (m_pWriter) return S_OK;
  HRESULT hr = AviFormatFromMediaType(m_pInput->CurrentMediaType(), &m_format);
  if (FAILED(hr)) return FailLocked(hr);
  m_pSink->Reset();
  const ffmpeg::AviWriterStatus status = ffmpeg::AviWriter::Create(m_format, m_pSink.get(), &m_pWriter);
  if (status != ffmpeg::AviWriterStatus::kOk) return FailLocked(CodeFor(status));
  return S_OK;
}

HRESULT CAviMux::FinishLocked() {
  const HRESULT hr = StartLocked();
  if (FAILED(hr)) return hr;
  const ffmpeg::AviWriterStatus status = m_pWriter->Finish();
  m_bFinished = true;
  if (status != ffmpeg::AviWriterStatus::kOk) return FailLocked(CodeFor(status));
  return S_OK;
}

HRESULT CAviMux::CodeFor(ffmpeg::AviWriterStatus status) const {
  if (status == ffmpeg::AviWriterStatus::kWriteFailed && FAILED(m_pSink->failure())) return m_pSink->failure();
  return HresultFromAviWriterStatus(status);
}

HRESULT CAviMux::FailLocked(HRESULT hr) {
  if (SUCCEEDED(m_hrFailure)) {
    m_hrFailure = hr;
    NotifyEvent(EC_ERRORABORT, hr, 0);
  }
  return m_hrFailure;
}

// CTransARGB32: the reader's copy transform between the decoder and the sample grabber. It
// takes uncompressed 32-bit video (RGB32 or ARGB32 with a VIDEOINFOHEADER), passes every frame
// on with the same size, stride and row order, labelled ARGB32, and unless told to keep alpha
// sets every pixel's fourth byte to 0xFF.
//
// Threads: the type hooks and DecideBufferSize run on the thread that connects the pins, under
// the filter's state lock; Transform runs on the upstream streaming thread under the base's
// receive lock. The filter has no lock of its own: m_keepAlpha never changes after
// construction, and the hooks read only the pins' media types, which change only while
// connecting.
//
// Lifetime: made with new at a reference count of 0; the graph that adds it holds the only
// reference, and the object deletes itself when that is released. Its destructor is the
// base's, which deletes the two pins.
#pragma once

#include "platform/base/transform_filter.h"

// {E4AC8284-C5C5-4FAA-9426-539E1356031F}, reported by IPersist::GetClassID. The class is not
// registered for creation; the reader makes it with new.
inline constexpr CLSID CLSID_TransARGB32 = {0xE4AC8284, 0xC5C5, 0x4FAA,
                                            {0x94, 0x26, 0x53, 0x9E, 0x13, 0x56, 0x03, 0x1F}};

class CTransARGB32 : public CTransformFilter {
 public:
  // keepAlpha nonzero keeps each pixel's fourth byte as decoded; zero forces it to 0xFF.
  explicit CTransARGB32(BOOL keepAlpha);
  ~CTransARGB32() override;

  // Copies the input sample's data into the output sample, at most as many bytes as the
  // output buffer holds, forces alpha when asked, sets the output's length to what was copied
  // and marks it a sync point. Always S_OK. Both samples are borrowed.
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  // S_OK for FORMAT_VideoInfo, MEDIATYPE_Video, and MEDIASUBTYPE_RGB32 or ARGB32 (tested in
  // that order); VFW_E_TYPE_NOT_ACCEPTED otherwise. The format block is not examined.
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  // S_OK when the proposed output type is ARGB32 video with FORMAT_VideoInfo, whatever the
  // input; VFW_E_TYPE_NOT_ACCEPTED otherwise.
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  // One buffer that holds a frame of the input's format, whatever downstream asked for;
  // alignment and prefix stay as asked. E_FAIL when the input is not connected, its format
  // block is not a whole VIDEOINFOHEADER, or the allocator grants less; a failing
  // SetProperties is passed up unchanged.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  // Position 0: the input pin's current type relabelled ARGB32. E_INVALIDARG below 0,
  // VFW_S_NO_MORE_ITEMS above. The base asks only while the input is connected.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

 private:
  const BOOL m_keepAlpha;
};

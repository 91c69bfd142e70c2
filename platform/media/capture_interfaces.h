// Interfaces of the writing side of the media-graph platform: the capture graph builder that
// assembles a graph ending in a file, the file sink of a file writer, the system device
// enumerator that lists the filters of a category (video compressors), and the dialogs a
// compressor may offer.
#pragma once

#include "platform/com/moniker.h"
#include "platform/media/interfaces.h"

inline constexpr IID IID_ICaptureGraphBuilder2 = {0x93E5A4E0, 0x2D50, 0x11D2, {0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D}};
inline constexpr IID IID_IFileSinkFilter = {0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr IID IID_ICreateDevEnum = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_IAMVfwCompressDialogs = {0xD8D715A3, 0x6E5E, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};

// A filter that writes what it receives to a named file.
class IFileSinkFilter : public IUnknown {
 public:
  // Names the file to write (copied). pmt may be null.
  virtual HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
  // *ppszFileName: a task-memory copy of the name (the caller frees it), or null when none is
  // set. pmt may be null.
  virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;

 protected:
  ~IFileSinkFilter() = default;
};

// Builds graphs that end in a file. The lean set of the builder's operations that callers use.
class ICaptureGraphBuilder2 : public IUnknown {
 public:
  // Gives the builder a graph to work in (it takes a reference). E_UNEXPECTED when it has one.
  virtual HRESULT SetFiltergraph(IGraphBuilder* pfg) = 0;
  // *ppfg: the builder's graph with one counted reference for the caller; E_UNEXPECTED (and
  // null) while it has none.
  virtual HRESULT GetFiltergraph(IGraphBuilder** ppfg) = 0;
  // Makes the multiplexer for the file type pType (MEDIASUBTYPE_Avi) and a file writer for
  // lpstrFile, adds both to the builder's graph (creating a graph first if it has none) and
  // connects the multiplexer to the writer. *ppf: the multiplexer, one counted reference for
  // the caller. ppSink may be null; otherwise it receives the writer's file sink. A path whose
  // file cannot be created fails here with the reason's code.
  virtual HRESULT SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                    IFileSinkFilter** ppSink) = 0;
  // Looks for the interface riid on pf, then on the filters next to it. pCategory and pType
  // may be null.
  virtual HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                                void** ppint) = 0;
  // Connects an output pin of pSource (a filter, or an output pin) through pfCompressor, when
  // not null, to an input pin of pfRenderer, with the graph's intelligent connect. pCategory
  // and pType may be null (any pin).
  virtual HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                               IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) = 0;
  // The num-th pin of pSource of direction dir (unconnected ones only when fUnconnected).
  virtual HRESULT FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                          BOOL fUnconnected, int num, IPin** ppPin) = 0;

 protected:
  ~ICaptureGraphBuilder2() = default;
};

// The system device enumerator.
class ICreateDevEnum : public IUnknown {
 public:
  // *ppEnumMoniker: an enumerator of the category's entries, in the catalogue's order, with
  // one counted reference. S_FALSE and a null enumerator when the category is empty or
  // unknown. dwFlags is ignored.
  virtual HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) = 0;

 protected:
  ~ICreateDevEnum() = default;
};

// Dialogs of a video compressor.
constexpr int VfwCompressDialog_Config = 0x01;
constexpr int VfwCompressDialog_About = 0x02;
constexpr int VfwCompressDialog_QueryConfig = 0x04;
constexpr int VfwCompressDialog_QueryAbout = 0x08;

class IAMVfwCompressDialogs : public IUnknown {
 public:
  // Config/About: shows that dialog, modal, and returns when it is closed. QueryConfig/
  // QueryAbout: S_OK when the compressor has that dialog, S_FALSE when not. hwnd may be null.
  virtual HRESULT ShowDialog(int iDialog, HWND hwnd) = 0;
  virtual HRESULT GetState(LPVOID pState, int* pcbState) = 0;
  virtual HRESULT SetState(LPVOID pState, int cbState) = 0;
  virtual HRESULT SendDriverMessage(int uMsg, long dw1, long dw2) = 0;

 protected:
  ~IAMVfwCompressDialogs() = default;
};

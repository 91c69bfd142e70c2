// Start-up registration of the stock video compressors, one class per codec table row.
#include "platform/filters/stock_compressors.h"

#include <cstring>
#include <iterator>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/filters/device_catalogue.h"
#include "platform/filters/video_compressor.h"
#include "platform/media/media_guids.h"

namespace {

struct StockCompressor {
  const char* friendlyName;  // the codec table row's
  const CLSID* clsid;
  ClassCreateFn create;
};

template <size_t kIndex>
HRESULT CreateStock(IUnknown* pUnkOuter, REFIID riid, void** ppv);

constexpr StockCompressor kCompressors[] = {
    {"FFV1", &CLSID_Ffv1Compressor, &CreateStock<0>},
    {"HuffYUV", &CLSID_HuffYuvCompressor, &CreateStock<1>},
    {"Ut Video", &CLSID_UtVideoCompressor, &CreateStock<2>},
    {"Motion JPEG", &CLSID_MotionJpegCompressor, &CreateStock<3>},
    {"MPEG-4 Part 2", &CLSID_Mpeg4Part2Compressor, &CreateStock<4>},
    {"H.264", &CLSID_H264Compressor, &CreateStock<5>},
};

// The registry's factories take no context, so each class has its own, bound to its row.
template <size_t kIndex>
HRESULT CreateStock(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  const StockCompressor& stock = kCompressors[kIndex];
  const ffmpeg::CodecSpec* spec = ffmpeg::FindStockCodec(stock.friendlyName);
  if (!spec) return REGDB_E_CLASSNOTREG;
  return CVideoCompressor::CreateInstance(*spec, *stock.clsid, pUnkOuter, riid, ppv);
}

struct StockCompressorRegistrar {
  StockCompressorRegistrar() {
    for (const StockCompressor& stock : kCompressors) {
      const ffmpeg::CodecSpec* spec = ffmpeg::FindStockCodec(stock.friendlyName);
      if (!spec || !ffmpeg::EncoderAvailable(*spec)) continue;
      CoRegisterClassEntry(ClassEntry{*stock.clsid, stock.friendlyName, stock.create, 0, 0});
      const std::u16string name(stock.friendlyName, stock.friendlyName + std::strlen(stock.friendlyName));
      RegisterDeviceEntry(CLSID_VideoCompressorCategory, *stock.clsid, name.c_str());
    }
  }
};
const StockCompressorRegistrar registrar;

}  // namespace

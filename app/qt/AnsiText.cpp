#include "app/qt/AnsiText.h"

#include "text/Cp1252.h"

namespace kvb::qt {

char16_t AnsiCharToUnicode(unsigned char byte) {
  // Every character of code page 1252 lies in the Basic Multilingual Plane.
  return static_cast<char16_t>(Cp1252ToUnicode(byte));
}

QString AnsiToQString(std::string_view text) {
  QString decoded(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  QChar* out = decoded.data();
  for (const char c : text) *out++ = QChar(AnsiCharToUnicode(static_cast<unsigned char>(c)));
  return decoded;
}

}  // namespace kvb::qt

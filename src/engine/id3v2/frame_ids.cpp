#include "engine/id3v2/frame_ids.hpp"

#include <array>

namespace tagsmith::id3v2 {
namespace {

struct Rename {
  std::string_view from;
  std::string_view to;
};

// Version 2.2 frames whose body is laid out as in version 2.3. CRM (encrypted meta frame) and LNK
// (its body names 3-character ids) have no such equivalent; PIC is converted by the reader.
constexpr std::array<Rename, 74> kV22Ids = {{
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "IPLS"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"MVI", "MVIN"}, {"MVN", "MVNM"}, {"PCS", "PCST"}, {"PIC", "APIC"},
    {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"},
    {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCP", "TCMP"},
    {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDS", "TDES"}, {"TDY", "TDLY"}, {"TEN", "TENC"},
    {"TFT", "TFLT"}, {"TID", "TGID"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"},
    {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"},
    {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"},
    {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"},
    {"TRK", "TRCK"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSI", "TSIZ"},
    {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"},
    {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"},
    {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"},
    {"WCP", "WCOP"}, {"WFD", "WFED"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
}};

constexpr std::array<Rename, 5> kV23Renames = {{
    {"TORY", "TDOR"},
    {"IPLS", "TIPL"},
    {"XSOA", "TSOA"},
    {"XSOP", "TSOP"},
    {"XSOT", "TSOT"},
}};

// Version 2.3 frames that version 2.4 replaced by frames of another layout (EQU2, RVA2) or
// dropped (TRDA, TSIZ); written into a 2.4 tag they would be invalid.
constexpr std::array<std::string_view, 4> kV23Dropped = {"EQUA", "RVAD", "TRDA", "TSIZ"};

}  // namespace

bool isFrameId(std::string_view id) {
  if (id.size() != 4) return false;
  for (char c : id) {
    if (!isFrameIdChar(c)) return false;
  }
  return true;
}

std::optional<std::string_view> v23IdOfV22(std::string_view id) {
  for (const Rename& rename : kV22Ids) {
    if (rename.from == id) return rename.to;
  }
  return std::nullopt;
}

std::optional<std::string_view> v24IdOfV23(std::string_view id) {
  for (std::string_view dropped : kV23Dropped) {
    if (dropped == id) return std::nullopt;
  }
  for (const Rename& rename : kV23Renames) {
    if (rename.from == id) return rename.to;
  }
  return id;
}

}  // namespace tagsmith::id3v2

/*
 * Turns the current layout settings into the number of a preview picture. The constructor numbers
 * the known codes by nested loops, so the order of those loops and the combinations they skip
 * define the numbers, and the code builders must spell their letters exactly as the loops do.
 * GetBitmapId reads the settings afresh on each call and takes one of four routes: a fixed fold
 * picture, an N-up code, a booklet (by code or by array index) or a poster code. A combination
 * without a picture gives 0.
 */
#include "NupBooklet.h"

#include <string_view>

namespace Qvpf {

namespace {

// The loops count up from these: booklets fill 40028 to 40283, N-up 40300 to 40723, posters 21000
// to 21079, pages per side 14000 to 14167. The two fold pictures lie in the gap after 40283.
constexpr DWORD kFirstBooklet = 40028;
constexpr DWORD kFirstNup = 40300;
constexpr DWORD kFirstPoster = 21000;
constexpr DWORD kFirstPagesPerSide = 14000;

// The index of `value` in `names`, 0 when absent or unread.
template <size_t N>
int IndexOf(const std::string& value, const std::array<std::string_view, N>& names) {
  // A name that is not found counts as the first one, so callers put the default first, and the
  // result is a valid index even for an unread setting.
  for (size_t i = 0; i < N; ++i)
    if (!value.empty() && value == names[i]) return static_cast<int>(i);
  return 0;
}

}  // namespace

CBitmapCtrl_NupBooklet::CBitmapCtrl_NupBooklet(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                               const std::string& name)
    : CBitmapCtrl(owner, data, dialog, name) {
  // The tables, each family in its nesting order (outermost first) with
  // consecutive numbers.
  DWORD id = kFirstBooklet;
  // Eight choices of two give 256 codes. The outline changes fastest, so each level outwards
  // weighs twice the one inside it: rotation 2, staple 4, finishing 32, orientation 64, colour
  // 128. The key spells finishing before orientation although orientation is the outer loop, so
  // CHPLCNN is 40028 + 32 = 40060 and CBLLCNN is 40028 + 64 = 40092.
  for (char colour : {'C', 'M'})
    for (char orientation : {'P', 'L'})
      for (char finishing : {'B', 'H'})
        for (char bind : {'L', 'R'})
          for (char divide : {'C', 'S'})
            for (char staple : {'N', 'H'})
              for (char rotation : {'N', 'R'})
                for (const char* outline : {"", "B"}) {
                  std::string code{colour, finishing, orientation, bind, divide, staple, rotation};
                  layout_.emplace(code + outline, id++);
                }
  id = kFirstNup;
  for (char colour : {'C', 'M'})
    for (char pages : {'1', '2', '4', '6', '8', '9', 'A', 'C'})
      for (char orientation : {'P', 'L'})
        for (char order : {'N', 'C', 'R', 'Q'}) {
          // Skipped combinations use up no number. One page gives 4 codes per colour, two pages 16
          // and the six larger counts 32 each, 212 in all, so the mono codes start at 40300 + 212
          // = 40512. N-up codes have six letters and booklet codes seven or eight, so they cannot
          // collide in the shared map.
          if (pages == '1' && order != 'N') continue;
          if (pages == '2' && order != 'N' && order != 'R') continue;
          for (char border : {'N', 'B'}) {
            if (pages == '1' && border != 'N') continue;
            for (char rotation : {'N', 'R'})
              layout_.emplace(std::string{colour, pages, orientation, order, border, rotation}, id++);
          }
        }
  id = kFirstPoster;
  for (const char* colour : {"CP", "MB"})
    for (char orientation : {'P', 'L'})
      for (const char* tiling : {"2", "3", "4", "12", "13", "14"})
        for (char crop : {'N', 'C'}) {
          const std::string_view t(tiling);
          // The 13 and 14 tilings have no crop mark codes and take 2 numbers instead of 4, which
          // makes 20 per orientation.
          if ((t == "13" || t == "14") && crop != 'N') continue;
          for (char rotation : {'N', 'R'})
            poster_.emplace(std::string(colour) + orientation + tiling + crop + rotation, id++);
        }
}

const std::array<DWORD, 192>& CBitmapCtrl_NupBooklet::PagesPerSideTable() {
  static const std::array<DWORD, 192> table = [] {
    std::array<DWORD, 192> t{};
    DWORD next = kFirstPagesPerSide;
    for (size_t i = 0; i < t.size(); ++i) {
      // The division undoes the index formula of GetPagesPerSideId. The zero entries do not
      // advance the number, so from index 48 on the number is 14000 + index - 24.
      const size_t count = i / 48, order = i / 12 % 4;
      // Two pages per side have no vertical order.
      t[i] = count == 0 && (order == 1 || order == 3) ? 0 : next++;
    }
    return t;
  }();
  return table;
}

DWORD CBitmapCtrl_NupBooklet::LookUpLayout(const std::string& code) const {
  auto it = layout_.find(code);
  return it == layout_.end() ? 0 : it->second;
}

DWORD CBitmapCtrl_NupBooklet::LookUpPoster(const std::string& code) const {
  auto it = poster_.find(code);
  return it == poster_.end() ? 0 : it->second;
}

std::string CBitmapCtrl_NupBooklet::Value(const char* feature) {
  std::string value;
  // Clears whatever a failed read may have left, so that failure looks like an empty setting.
  if (!data_ || FAILED(data_->GetValue(feature, value))) value.clear();
  return value;
}

// A setting that cannot be read equals nothing.
bool CBitmapCtrl_NupBooklet::Is(const char* feature, const char* value) {
  std::string current;
  return data_ && SUCCEEDED(data_->GetValue(feature, current)) && current == value;
}

char CBitmapCtrl_NupBooklet::RotationLetter() {
  std::string orientation, rotation;
  const bool haveRotation = data_ && SUCCEEDED(data_->GetValue("ImageRotation", rotation));
  const bool haveOrientation = data_ && SUCCEEDED(data_->GetValue("Orientation", orientation));
  // The picture is turned when the rotation covers both orientations or names the page's own. If
  // either value needed for the comparison is unread, the letter stays N.
  if (haveRotation && (rotation == "All" || (haveOrientation && rotation == orientation))) return 'R';
  return 'N';
}

std::string CBitmapCtrl_NupBooklet::MakeNupCode() {
  std::string code(1, ColourLetter());
  const std::string up = Value("MultipleUp");
  static const std::pair<const char*, char> kCounts[] = {{"None", '1'}, {"2Up", '2'}, {"4Up", '4'},
                                                         {"6Up", '6'},  {"8Up", '8'}, {"9Up", '9'},
                                                         {"16Up", 'A'}, {"32Up", 'C'}};
  // A count outside the list adds no letter. The code is then one letter short and LookUpLayout
  // answers 0, as for "3Up".
  for (const auto& [name, letter] : kCounts)
    if (!up.empty() && up == name) code += letter;
  code += OrientationLetter();
  if (up == "None") {
    code += "NN";
  } else {
    const std::string order = Value("ImageOrder");
    char letter = 'N';
    // Two pages know just N and R in the table, so a vertical order falls back to N here instead
    // of making a code that is not there.
    if (up == "2Up") {
      if (order == "Converse_Horz") letter = 'R';
    } else if (order == "Regular_Vert") {
      letter = 'C';
    } else if (order == "Converse_Horz") {
      letter = 'R';
    } else if (order == "Converse_Vert") {
      letter = 'Q';
    }
    code += letter;
    code += Is("DrawOutlines", "On") ? 'B' : 'N';
  }
  code += RotationLetter();
  return code;
}

std::string CBitmapCtrl_NupBooklet::MakeBookletCode() {
  std::string code(1, ColourLetter());
  // Unread settings take the second letter: finishing H, bind edge R, divide S.
  code += Is("BookletFinishing", "Off") ? 'B' : 'H';
  code += OrientationLetter();
  code += Is("BindEdge", "LeftTop") ? 'L' : 'R';
  code += Is("Divide", "NoSubsets") ? 'C' : 'S';
  code += Is("BookletFinishing", "FoldAndStaple") ? 'H' : 'N';
  code += RotationLetter();
  if (Is("DrawOutlines", "On")) code += 'B';
  return code;
}

std::string CBitmapCtrl_NupBooklet::MakePosterCode() {
  std::string code = ColourLetter() == 'C' ? "CP" : "MB";
  code += OrientationLetter();
  const std::string mode = Value("PosterMode");
  // An unread or unlisted mode counts as 4.
  code += mode == "1x2" ? "12" : mode == "1x3" ? "13" : mode == "1x4" ? "14" : mode == "2x2" ? "2" : mode == "3x3" ? "3" : "4";
  code += Is("PosterCropMarks", "On") ? 'C' : 'N';
  code += RotationLetter();
  return code;
}

DWORD CBitmapCtrl_NupBooklet::GetPagesPerSideId() {
  static constexpr std::array<std::string_view, 4> kCounts{"2Up", "4Up", "6Up", "8Up"};
  static constexpr std::array<std::string_view, 4> kOrders{"Regular_Horz", "Regular_Vert", "Converse_Horz",
                                                           "Converse_Vert"};
  static constexpr std::array<std::string_view, 2> kOrientations{"Portrait", "Landscape"};
  static constexpr std::array<std::string_view, 3> kFinishings{"Off", "FoldAndStaple", "Fold"};
  static constexpr std::array<std::string_view, 2> kOutlines{"Off", "On"};
  // The largest index is 3*48 + 3*12 + 6 + 2*2 + 1 = 191, the last entry, so no bounds check is
  // needed.
  const int index = 48 * IndexOf(Value("MultipleUp"), kCounts) + 12 * IndexOf(Value("ImageOrder"), kOrders) +
                    6 * IndexOf(Value("Orientation"), kOrientations) +
                    2 * IndexOf(Value("BookletFinishing"), kFinishings) + IndexOf(Value("DrawOutlines"), kOutlines);
  return PagesPerSideTable()[static_cast<size_t>(index)];
}

LONG CBitmapCtrl_NupBooklet::GetBitmapId() {
  const std::string layout = Value("PageLayout");
  if (Is("PageLayout", "None")) {
    // The fold pictures take precedence over the N-up code, but just while the booklet dialog is
    // open with its layout off.
    if (Is("IsOpenBookletCreationDialog", "True") && Is("BookletLayout", "Off")) {
      if (Is("BookletFinishing", "Fold")) return kFoldPicture;
      if (Is("BookletFinishing", "FoldAndStaple")) return kFoldAndStaplePicture;
    }
    return static_cast<LONG>(LookUpLayout(MakeNupCode()));
  }
  if (!Is("PageLayout", "Booklet")) return static_cast<LONG>(LookUpPoster(MakePosterCode()));
  const std::string up = Value("MultipleUp");
  // These four counts are the ones kCounts lists; any other count would index as "2Up" and must go
  // by the booklet code.
  if (up == "2Up" || up == "4Up" || up == "6Up" || up == "8Up") return static_cast<LONG>(GetPagesPerSideId());
  return static_cast<LONG>(LookUpLayout(MakeBookletCode()));
}

CCtrlBase* CreateLayoutPreviewPicture(CCtrCreator& creator, const std::string& name, HWND dialog,
                                      const std::string&, void*) {
  // Other names get nullptr. The new control belongs to the caller.
  if (name == "BMP_T006_BookletFinishingBitmap" || name == "BMP_D016_BookletFinishingBitmap" ||
      name == "BMP_D025_BookletFinishingBitmap")
    return new CBitmapCtrl_NupBooklet(creator.GetOwner(), creator.GetDataMgr(), dialog, name);
  return nullptr;
}

}  // namespace Qvpf

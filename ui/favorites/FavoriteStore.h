// The favourites of a printer, kept per user: one subkey of
// "<per-user root>\<PRNID>\Favorite" per favourite, named by the favourite's
// name in hexadecimal text, holding "Order", the user's "Comment" and one
// value per stored setting. The description's "FavoriteDefaultList" adds the
// default favourites; "Previous" among them keeps its settings here too.
// A store object is cheap: callers make one on the stack per request.
#pragma once

#include <string>
#include <vector>

#include "UICommand.h"
#include "model/IDataMgr.h"
#include "windows.h"

namespace Qvpf {

class CFinalSolutionsInfo;

// A favourite's own values, as the header-and-footer check asks them.
class IFavoriteInterfaceForCstMsg {
 public:
  virtual ~IFavoriteInterfaceForCstMsg() = default;
  // False (and an empty value) when the favourite has none for the feature.
  virtual bool GetValue(const std::string& feature, std::u16string& value) = 0;
};

inline constexpr char16_t kFavoriteLayoutVersion[] = u"6.4.3.1";

// False for the few settings whose change never counts as a change of a
// favourite.
bool IsFavoriteStorableFeature(const std::string& feature);

class CUICmd_Favorite : public CUICmd_DefaultBase {
 public:
  explicit CUICmd_Favorite(IDataMgr* data);
  int Execute() override { return 1; }

  virtual bool ExistsInRegistry(const std::u16string& name);
  // Every favourite by its "Order"; places outside the list or taken twice
  // go to the end in enumeration order.
  virtual void GetOrderedNames(std::vector<std::u16string>& names);
  virtual DWORD GetRegistryCount();
  virtual bool IsDefaultFavorite(const std::u16string& name);
  virtual void GetDefaultNames(std::vector<std::u16string>& names);
  virtual std::u16string GetPreviousDefault();
  virtual bool HasComment(const std::u16string& name);
  virtual void GetUserFavorites(std::vector<std::u16string>& names);
  virtual bool Reorder(const std::vector<std::u16string>& names);
  virtual bool AddFavorite(const std::u16string& name);
  virtual bool Delete(const std::u16string& name);
  virtual bool Rename(const std::u16string& from, const std::u16string& to);
  virtual bool ClearValues(const std::u16string& name);
  virtual bool SetPaperSizeValue(const std::u16string& name, const std::string& feature, const std::u16string& value);
  virtual bool SetValue(const std::u16string& name, const std::string& feature, const std::u16string& value);
  virtual bool GetFavoriteValue(const std::u16string& name, const std::string& feature, std::u16string& value,
                                bool& usedDefault);
  virtual bool SetComment(const std::u16string& name, const std::u16string& comment);
  virtual bool GetComment(const std::u16string& name, std::u16string& comment);
  virtual bool GetDefaultEntryKey(const std::u16string& displayName, std::string& key);
  virtual const FeatureList& GetFeatureList();
  virtual bool GetStoredFeatures(const std::u16string& name, FeatureList& features);
  virtual bool IsDefaultValue(const std::string& feature, const std::u16string& value);
  virtual std::u16string GetDefaultValue(const std::string& feature);
  virtual bool RemoveHeaderFooterFeatures(FeatureList& features);
  virtual void AddHeaderFooterSolutions(IFavoriteInterfaceForCstMsg& source, CFinalSolutionsInfo& solutions,
                                        FeatureList& changed, bool& flag);
  virtual std::u16string GetFavoriteKeyPath(HANDLE printer);
  virtual bool InitRegistry(const std::u16string& path);
  virtual bool UpgradeRegistry(const std::u16string& path);
  virtual void BuildFeatureList(FeatureList& features);

  // "*Security:" "Encrypt": such values are kept sealed, never in clear.
  bool IsEncryptedFeature(const std::string& feature);
  const std::u16string& KeyPath() const { return keyPath_; }

 private:
  std::u16string SubKey(const std::u16string& name) const;
  bool IsStoredInRegistry(const std::u16string& name);
  bool AcceptsValues(const std::u16string& name);
  void ListDefaultEntries(std::vector<std::string>& keys);
  void ReadDefaultNames();

  std::u16string keyPath_;
  // The default favourites' shown names with their keys in the list, and
  // the shown name of "Previous", asked for nearly every favourite and
  // setting a request touches: the description alone decides them, so a
  // store reads them once.
  std::vector<std::u16string> defaultNames_;
  std::vector<std::string> defaultKeys_;
  bool defaultNamesRead_ = false;
  std::u16string previousDefault_;
  bool previousDefaultRead_ = false;
};

}  // namespace Qvpf

#pragma once
// The members of one object told apart by key, few however often a key repeats: each member is
// an entry of its key's hash, where it stands in the text and what the caller keeps of it, and
// whenever the entries fill their room they are cut to the last member of each key. The room
// grows only when a cut leaves it more than half full, so an object of one key repeated costs
// a few entries, and one of distinct keys an entry a key as before.

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vesk::json {

/// `Entry` has an unsigned `hash` (of the decoded key) and `size_t at` (its place in the text: a
/// later member stands further on). `key_of(entry)` gives an entry's decoded key; it is asked
/// only of keys whose hashes agree. `replaced(entry)`, where given, is told of each member that
/// a later one of its key replaces, once a cut finds it, in no particular order.
template <class Entry>
class LastOfEachKey {
  struct Ignore {
    void operator()(const Entry&) const {}
  };

 public:
  template <class KeyOf, class Replaced = Ignore>
  void add(Entry entry, const KeyOf& key_of, const Replaced& replaced = {}) {
    if (entries_.size() == entries_.capacity()) {
      cut(key_of, replaced);
      if (2 * entries_.size() >= entries_.capacity()) {
        entries_.reserve(std::max<size_t>(16, 2 * entries_.capacity()));
      }
    }
    entries_.push_back(std::move(entry));
  }

  /// The last member of each key, in no particular order.
  template <class KeyOf, class Replaced = Ignore>
  std::vector<Entry>& last(const KeyOf& key_of, const Replaced& replaced = {}) {
    cut(key_of, replaced);
    return entries_;
  }

 private:
  template <class KeyOf, class Replaced>
  void cut(const KeyOf& key_of, const Replaced& replaced) {
    std::ranges::sort(entries_, [](const Entry& a, const Entry& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.at < b.at;
    });
    size_t kept = 0;
    std::vector<Entry> survivors;
    for (size_t i = 0; i < entries_.size();) {
      size_t end = i + 1;
      while (end < entries_.size() && entries_[end].hash == entries_[i].hash) ++end;
      // From the last member back, the first of each key met is the one no later one repeats.
      std::set<std::string> later;
      for (size_t k = end; k-- > i;) {
        if (end - i == 1 || later.insert(key_of(entries_[k])).second) {
          survivors.push_back(std::move(entries_[k]));
        } else {
          replaced(entries_[k]);
        }
      }
      for (Entry& e : survivors) entries_[kept++] = std::move(e);
      survivors.clear();
      i = end;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
  }

  std::vector<Entry> entries_;
};

}  // namespace vesk::json

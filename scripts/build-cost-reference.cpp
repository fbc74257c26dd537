// The fixed reference compile of scripts/build-cost.sh. Its cost stands for
// "one ordinary C++ translation unit on this machine", so the build's CPU time
// can be compared across machines and runs. Do not change it: a change makes
// earlier figures incomparable.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace reference {

template<typename Key, typename Value>
struct Table {
    std::unordered_map<Key, std::vector<Value>> rows;
    void add(const Key& key, Value value) { rows[key].push_back(std::move(value)); }
    size_t count() const
    {
        size_t total = 0;
        for (auto& [key, values] : rows)
            total += values.size();
        return total;
    }
};

std::string describe(const std::map<std::string, int>& counts)
{
    std::ostringstream out;
    for (auto& [name, count] : counts)
        out << name << '=' << count << ';';
    return out.str();
}

int run(int argc)
{
    Table<std::string, std::shared_ptr<int>> table;
    for (int i = 0; i < argc * 100; ++i)
        table.add(std::to_string(i % 7), std::make_shared<int>(i));
    std::vector<std::function<int(int)>> steps { [](int x) { return x + 1; }, [](int x) { return x * 3; } };
    int value = static_cast<int>(table.count());
    for (auto& step : steps)
        value = step(value);
    std::map<std::string, int> counts { { "a", value }, { "b", argc } };
    std::vector<int> sorted { 5, 3, 9, 1 };
    std::sort(sorted.begin(), sorted.end());
    return static_cast<int>(describe(counts).size()) + sorted.front();
}

} // namespace reference

int main(int argc, char**) { return reference::run(argc); }

// Fuzzes the reading of a reader's JSON, which the conformance suite takes from any program: the
// input is what a reader printed, judged against the canonical JSON of a small document. Whatever
// it holds, the judgement must come back, as one line of bounded length.
#include "judge/conformance_json.h"
#include "judge/strict_json.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// The canonical JSON of a document of two states' worth, as the judge compares with it; the judge
// does not need the document to be valid.
const std::string CANONICAL =
    "{\"states\":[\n{\"state\":0,\"title\":\"A\",\"texts\":[\"A \\udc80 caf\xC3\xA9.\"],"
    "\"links\":[1]},\n{\"state\":1,\"title\":\"B\",\"texts\":[\"B\"],\"links\":[0]}\n]}\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string printed(reinterpret_cast<const char *>(data), size);
    nlohmann::json value;
    const std::string problem = parse_strict_json(printed, value);
    require(problem.size() < 200);
    const std::string answer = json_difference(CANONICAL, printed);
    require(answer.size() < 400);
    for (char c : answer)
        require(c >= 0x20 && c < 0x7F);  // printable ASCII: it goes into TAP and JUnit as it is
    if (problem.empty() && value.is_string())
        (void)document_bytes(value.get<std::string>());
    return 0;
}

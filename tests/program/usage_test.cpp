// The usage screen: no tail and no QUELL.CFG, with standard input and
// standard output redirected.
#include "rows.h"

namespace quell_test {
namespace {

// The bell, then the fifteen lines.
const std::string kUsage = UsageScreen();
const std::string kNoInput = kUsage + Untrapped("Input past end of file");
const std::string kNoKey = "quell: cannot read standard input: it ends before a key (code 62)\n";
// Where the file that would have named the options was looked for.
const std::string kNoConfig = "quell: no QUELL.CFG in {ROOT}/ (no such file)\n";

std::vector<Case> UsageRows() {
  const Tree files = Drop("", Door(), User());
  return {
      {.name = "one_byte_of_input", .status = 0, .out = Banner(kUsage), .input = "x", .err = kNoConfig},
      {.name = "several_bytes_of_input", .status = 0, .out = Banner(kUsage), .input = "abc\r\n", .err = kNoConfig},
      {.name = "a_nul_byte_is_a_key", .status = 0, .out = Banner(kUsage), .input = std::string(1, '\0'),
       .err = kNoConfig},
      {.name = "empty_input", .status = 255, .out = Banner(kNoInput), .input = "", .err = kNoConfig + kNoKey},
      {.name = "input_from_dev_null", .status = 255, .out = Banner(kNoInput), .err = kNoConfig + kNoKey},
      // Blanks alone trim to an empty tail.
      {.name = "blank_tail", .args = {"   "}, .status = 0, .out = Banner(kUsage), .input = "x", .err = kNoConfig},
      {.name = "drop_files_untouched", .keep = files + FirstRecord("", ""), .status = 0, .out = Banner(kUsage),
       .input = "x", .err = kNoConfig},
      {.name = "quell_without_configuration", .env = {{"QUELL", "bbs"}}, .keep = Tree{Dir("bbs")} + files,
       .status = 0, .out = Banner(kUsage), .input = "x", .err = "quell: no QUELL.CFG in bbs\\ ({ROOT}/bbs/) (no such file)\n"},
      {.name = "quell_names_no_directory", .env = {{"QUELL", "bbs\\node3"}}, .keep = Tree{Dir("bbs")} + files,
       .status = 0, .out = Banner(kUsage), .input = "x",
       .err = "quell: no QUELL.CFG in bbs\\node3\\ ({ROOT}/bbs/node3/) (no such directory)\n"},
      // With a QUELL.CFG found the empty tail means the apply mode instead.
      {.name = "configuration_found_instead", .keep = {File("QUELL.CFG", Cfg("node"))}, .status = 0,
       .out = Banner(""), .input = "x", .err = "quell: no DOOR.SYS in node\\ ({ROOT}/node/) (no such directory): nothing to do\n"},
  };
}

class Usage : public testing::TestWithParam<Case> {};
TEST_P(Usage, Run) { CheckCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Screen, Usage, testing::ValuesIn(UsageRows()), RowName);

}  // namespace
}  // namespace quell_test

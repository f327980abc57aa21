// The input files, the file helpers and the JSON forms of the records.

#include "fixture.hpp"

#include "schedule/generator.hpp"
#include "schedule/localdata.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace schedule {
namespace {

using namespace fixture;

// Gives each test its own temporary directory. The process id and the test name are both part of
// the path, so tests running in parallel processes do not overwrite each other's groups.json.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("schedule_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes the text under the test's directory and returns the path. writeFile returns a value
    // only on failure. The check is an EXPECT because ASSERT macros return without a value and so
    // cannot be used in a function that returns a string. Calling it again with the same name
    // overwrites the file, which the loops over cases rely on.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = (dir / name).string();
        EXPECT_FALSE(writeFile(path, text).has_value());
        return path;
    }

    std::filesystem::path dir;
};

// Indentation written with two spaces per level in the test text becomes
// one tab per level.
std::string tabs(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // lineStart stays true after a converted pair because of the continue, so four leading
        // spaces give two tabs. The first other character clears it, and spaces further along the
        // line, such as the one after a colon, are kept. The extra ++i skips the second space of
        // the pair.
        if (lineStart && text.compare(i, 2, "  ") == 0) {
            out += '\t';
            ++i;
            continue;
        }
        lineStart = text[i] == '\n';
        out += text[i];
    }
    return out;
}

TEST_F(Files, GroupsFileMapsOntoGroupsAndSubjects) {
    const auto groups = ReadGroups(file("groups.json", R"([
      {"name": "G1", "quantity": 20, "unknown": [1, {"x": null}], "subjects": [
        {"name": "Math", "teacher": "T1", "is_computer": true, "lessons": {"theory": 4, "practice": 6, "week": 3}},
        {"name": "Math", "teacher": "T2", "is_computer": false, "lessons": {"theory": 9, "practice": 9, "week": 9}},
        {"name": "History", "teacher": "T3"}
      ]},
      {"name": "G2", "quantity": 16}
    ])"));
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 2u);
    const Group& g1 = groups->at("G1");
    EXPECT_EQ(g1.Name, "G1");
    EXPECT_EQ(g1.Quantity, 20u);
    ASSERT_EQ(g1.Subjects.size(), 2u);
    const Subject& math = g1.Subjects.at("Math");
    EXPECT_EQ(math.Name, "Math");
    EXPECT_EQ(math.Teacher, "T1");
    // The second "Math" entry contributes its teacher and nothing else: its 9s and its false flag
    // leave the values of the first entry alone.
    EXPECT_EQ(math.Teacher2, "T2");
    EXPECT_TRUE(math.IsComputer);
    EXPECT_EQ(math.Theory, 4u);
    // The file has one number for practice and one for week; each is copied to both halves, and
    // SaveWeek gets the week number as well.
    EXPECT_EQ(math.Practice.A, 6u);
    EXPECT_EQ(math.Practice.B, 6u);
    EXPECT_EQ(math.WeekLessons.A, 3u);
    EXPECT_EQ(math.WeekLessons.B, 3u);
    EXPECT_EQ(math.SaveWeek, 3u);
    const Subject& history = g1.Subjects.at("History");
    EXPECT_EQ(history.Teacher, "T3");
    // Without a "lessons" object the counts stay zero.
    EXPECT_EQ(history.Theory, 0u);
    EXPECT_TRUE(groups->at("G2").Subjects.empty());
}

TEST_F(Files, RepeatedGroupReplacesTheEarlierAndAThirdEntryNamesTheSecondTeacherAgain) {
    const auto groups = ReadGroups(file("groups.json", R"([
      {"name": "G", "quantity": 20, "subjects": [{"name": "Old", "teacher": "T"}]},
      {"name": "G", "quantity": 12, "subjects": [
        {"name": "M", "teacher": "T1", "lessons": {"theory": 1}},
        {"name": "M", "teacher": "T2"},
        {"name": "M", "teacher": "T3"}]}
    ])"));
    ASSERT_TRUE(groups);
    const Group& g = groups->at("G");
    EXPECT_EQ(g.Quantity, 12u);
    // The second "G" is not merged into the first, so "Old" is gone with the entry that held it.
    ASSERT_EQ(g.Subjects.size(), 1u);
    EXPECT_EQ(g.Subjects.at("M").Teacher, "T1");
    // Each further entry of a subject overwrites Teacher2: T2 is stored first and then gives way
    // to T3.
    EXPECT_EQ(g.Subjects.at("M").Teacher2, "T3");
}

TEST_F(Files, KeysMatchRegardlessOfLetterCaseAndNullKeepsTheZeroValue) {
    const auto groups = ReadGroups(file("groups.json", R"([
      {"NAME": "G", "Quantity": null, "SUBJECTS": [
        {"Name": "M", "TEACHER": "T", "Is_Computer": true, "Lessons": {"THEORY": 2, "Practice": 5, "wee\u212a": 4}}]}
    ])"));
    ASSERT_TRUE(groups);
    const Group& g = groups->at("G");
    EXPECT_EQ(g.Quantity, 0u);
    const Subject& m = g.Subjects.at("M");
    EXPECT_EQ(m.Teacher, "T");
    EXPECT_TRUE(m.IsComputer);
    EXPECT_EQ(m.Theory, 2u);
    EXPECT_EQ(m.Practice.B, 5u);
    EXPECT_EQ(m.SaveWeek, 4u);
}

TEST_F(Files, EmptyListAndNullGiveAnEmptyMap) {
    for (const char* text : {"[]", " null "}) {
        const auto groups = ReadGroups(file("groups.json", text));
        // The optional holds a map here, an empty one; a file that failed to parse would give no
        // map at all.
        ASSERT_TRUE(groups) << text;
        EXPECT_TRUE(groups->empty()) << text;
        const auto teachers = ReadTeachers(file("teachers.json", text));
        ASSERT_TRUE(teachers) << text;
        EXPECT_TRUE(teachers->empty()) << text;
    }
}

TEST_F(Files, AnyValueOfTheWrongKindFailsTheWholeFile) {
    // Counts must be plain unsigned integers. 20.0 and 1e2 are whole numbers but are refused for
    // their form, -0 is refused for its sign, and 18446744073709551616 is 2^64, one more than 64
    // bits can hold. A bad value also fails the file when a later duplicate key carries a good
    // one. The last cases cover a wrong top-level kind, trailing text, a trailing comma and empty
    // input.
    const char* cases[] = {
        R"([{"name": "G", "quantity": "20"}])",
        R"([{"name": "G", "quantity": "20", "quantity": 20}])",
        R"([{"name": "G", "quantity": -1}])",
        R"([{"name": "G", "quantity": -0}])",
        R"([{"name": "G", "quantity":-0 }])",
        R"([{"name": "G", "quantity": 2.5}])",
        R"([{"name": "G", "quantity": 20.0}])",
        R"([{"name": "G", "quantity": 1e2}])",
        R"([{"name": "G", "quantity": 18446744073709551616}])",
        R"([{"name": "G", "quantity": true}])",
        R"([{"name": 5}])",
        R"([{"name": "G", "subjects": {}}])",
        R"([{"name": "G", "subjects": [{"name": "M", "lessons": {"week": -3}}]}])",
        R"([{"name": "G", "subjects": [{"name": "M", "lessons": {"theory": -0}}]}])",
        R"([{"name": "G\ud800", "quantity": -0}])",
        R"([{"name": "G", "subjects": [{"name": "M", "is_computer": "yes"}]}])",
        R"([{"name": "G"}, 1])",
        R"({"name": "G"})",
        R"([{"name": "G"}] x)",
        R"([{"name": "G",}])",
        "not json",
        "",
    };
    for (const char* text : cases) EXPECT_FALSE(ReadGroups(file("groups.json", text))) << text;
    // A missing file gives the same empty optional as a malformed one.
    EXPECT_FALSE(ReadGroups((dir / "missing.json").string()));

    // Rooms are checked as strictly as groups: a numeric name, 1 in place of a boolean and a
    // string in place of the list each fail the file.
    const char* teacherCases[] = {
        R"([{"name": "T", "cabinets": [{"name": 101}]}])",
        R"([{"name": "T", "cabinets": [{"name": "101", "is_computer": 1}]}])",
        R"([{"name": "T", "cabinets": "101"}])",
        R"({})",
    };
    for (const char* text : teacherCases) EXPECT_FALSE(ReadTeachers(file("teachers.json", text))) << text;
    EXPECT_FALSE(ReadTeachers((dir / "missing.json").string()));
}

TEST_F(Files, LoneSurrogateEscapesBecomeReplacementCharactersAndMinusZeroPassesOutsideCounts) {
    const struct {
        const char* name;  // the JSON text of the group's name
        std::string expected;
    } cases[] = {
        {R"("\ud800")", "\xEF\xBF\xBD"},
        {R"("a\uDC00b")", "a\xEF\xBF\xBD" "b"},
        {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
        {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\\ud800")", "\\ud800"},
        {R"("\"\ud800\"")", "\"\xEF\xBF\xBD\""},
        {R"("-0")", "-0"},
    };
    for (const auto& c : cases) {
        // The text around the name puts -0 under unknown keys, one of them containing a lone
        // surrogate, and inside nested values. Only the known counts refuse -0, so each of these
        // files must load.
        const auto groups = ReadGroups(file("groups.json", std::string(R"([{"x\udfff": -0, "unknown": [-0, {"y": -0}], "name": )") +
                                                               c.name + R"(, "quantity": 0}])"));
        ASSERT_TRUE(groups) << c.name;
        ASSERT_EQ(groups->size(), 1u) << c.name;
        EXPECT_EQ(groups->begin()->first, c.expected) << c.name;
    }
    const auto teachers = ReadTeachers(file("teachers.json", R"([{"name": "T", "cabinets": [{"name": "\udbff1"}]}])"));
    ASSERT_TRUE(teachers);
    EXPECT_EQ(teachers->at("T").Cabinets->at(0).Name, "\xEF\xBF\xBD" "1");
}

TEST_F(Files, TeachersFileKeepsTheLaterEntryAndRoomOrder) {
    const auto teachers = ReadTeachers(file("teachers.json", R"([
      {"name": "T", "cabinets": [{"name": "1", "is_computer": false}]},
      {"name": "T", "cabinets": [{"name": "C", "is_computer": true}, {"name": "2"}]},
      {"name": "U"},
      {"name": "V", "cabinets": []}
    ])"));
    ASSERT_TRUE(teachers);
    // The later "T" replaces the earlier one whole, so room "1" is gone and the list keeps the
    // order of the file.
    const auto& rooms = teachers->at("T").Cabinets;
    ASSERT_TRUE(rooms);
    ASSERT_EQ(rooms->size(), 2u);
    EXPECT_EQ((*rooms)[0].Name, "C");
    EXPECT_TRUE((*rooms)[0].IsComputer);
    EXPECT_EQ((*rooms)[1].Name, "2");
    EXPECT_FALSE((*rooms)[1].IsComputer);
    // A missing list and an empty list stay distinct: U has no value, V has a list without rooms.
    EXPECT_FALSE(teachers->at("U").Cabinets.has_value());
    ASSERT_TRUE(teachers->at("V").Cabinets.has_value());
    EXPECT_TRUE(teachers->at("V").Cabinets->empty());
}

TEST_F(Files, DumpWritesTheGeneratorInItsIndentedForm) {
    Generator gen;
    gen.Day = DayType::MONDAY;
    Group& g = addGroup(gen, "G<1>", 17);
    addSubject(g, "Math", "T&1", {4, 6, 3}, true);
    // Inserted as b, B but expected as B, b: keys are written in byte order, upper case first.
    gen.Blocked = {{"b", true}, {"B", false}};
    reserveTeacher(gen, "T", 0);
    const std::string path = (dir / "dump.json").string();
    ASSERT_FALSE(gen.Dump(path).has_value());
    // A reservation row has eleven values, one per period: true for period 0, nine false with a
    // comma and a last one without. Its eight leading spaces become four tabs, since the row is
    // joined in before tabs() runs.
    std::string reservedRow = "        true,\n";
    for (int i = 0; i < 9; ++i) reservedRow += "        false,\n";
    reservedRow += "        false\n";
    EXPECT_EQ(readFile(path), tabs(R"({
  "Day": 1,
  "Debug": false,
  "Groups": {
    "G\u003c1\u003e": {
      "Name": "G\u003c1\u003e",
      "Quantity": 17,
      "Subjects": {
        "Math": {
          "Name": "Math",
          "Teacher": "T\u00261",
          "Teacher2": "",
          "IsComputer": true,
          "SaveWeek": 3,
          "Theory": 4,
          "Practice": {
            "A": 6,
            "B": 6
          },
          "WeekLessons": {
            "A": 3,
            "B": 3
          }
        }
      }
    }
  },
  "Teachers": null,
  "Blocked": {
    "B": false,
    "b": true
  },
  "Reserved": {
    "Teachers": {
      "T": [
)" + reservedRow + R"(      ]
    },
    "Cabinets": {}
  }
})"));
}

TEST_F(Files, TeachersInTheDumpUseTheTeachersFileForm) {
    Generator gen;
    addTeacher(gen, "T", {room("101"), room("C", true)});
    (*gen.Teachers)["U"] = Teacher{"U", std::nullopt};
    // Teacher entries use the lower-case keys of the input file, unlike the capitalized fields of
    // groups; a teacher without a room list gets null.
    const std::string text = packJSON(*gen.Teachers);
    EXPECT_EQ(text, tabs(R"({
  "T": {
    "name": "T",
    "cabinets": [
      {
        "name": "101",
        "is_computer": false
      },
      {
        "name": "C",
        "is_computer": true
      }
    ]
  },
  "U": {
    "name": "U",
    "cabinets": null
  }
})"));
}

TEST_F(Files, DumpReportsAFileThatCannotBeCreated) {
    Generator gen;
    // The parent directories do not exist and Dump does not create them, so it has to return an
    // error.
    EXPECT_TRUE(gen.Dump((dir / "no" / "such" / "dir.json").string()).has_value());
}

TEST_F(Files, PackedGeneratorUnpacksToTheSameState) {
    Generator gen;
    gen.Day = DayType::THURSDAY;
    gen.Debug = true;
    Group& g = addGroup(gen, "G", 30);
    addSubject(g, "Math", "T", {1, 2, 3}, true, "T2");
    addTeacher(gen, "T", {room("R", true)});
    gen.Blocked["X"] = true;
    // Period 10 is the last of the row, so a row cut short on the way would show up in the
    // comparison.
    reserveCabinet(gen, "R", 10);
    const std::string packed = packJSON(gen);
    Generator copy;
    unpackJSON(packed, copy);
    // Comparing the packed texts covers every field that has a JSON form without listing them
    // here.
    EXPECT_EQ(packJSON(copy), packed);

    Generator untouched;
    // A value of the wrong kind is passed over without undoing the rest: Day becomes 3, which is
    // WEDNESDAY, while Debug keeps its false.
    unpackJSON("{\"Day\": 3, \"Debug\": \"yes\"}", untouched);
    EXPECT_EQ(untouched.Day, DayType::WEDNESDAY);
    EXPECT_FALSE(untouched.Debug);
}

TEST(DayJSON, CompactFormOfADay) {
    std::string out;
    appendDayJSON(out, std::nullopt);
    EXPECT_EQ(out, "null");

    Generator gen;
    gen.Day = DayType::TUESDAY;
    Schedule table = gen.NewSchedule("G&1");
    table.Table[0] = Row{{"M", "M"}, {"T", "T2"}, {"R", "R2"}};
    // appendDayJSON adds to the end of the string, so it is cleared before each new form.
    out.clear();
    appendDayJSON(out, std::vector<Schedule>{table});
    std::string expected = R"([{"Day":2,"Group":"G\u00261","Table":[{"Subject":["M","M"],"Teacher":["T","T2"],"Cabinet":["R","R2"]})";
    // One filled row and ten empty ones make the eleven periods of a day.
    for (int i = 0; i < 10; ++i) expected += R"(,{"Subject":["",""],"Teacher":["",""],"Cabinet":["",""]})";
    expected += "]}]";
    EXPECT_EQ(out, expected);

    out.clear();
    appendDayJSON(out, std::vector<Schedule>{});
    EXPECT_EQ(out, "[]");
    // A day without a list is null, unlike the [] of a day with an empty list, and the week's text
    // ends with a newline.
    EXPECT_EQ(weekJSON(std::vector<DayList>(7)), "[null,null,null,null,null,null,null]\n");
}

TEST_F(Files, ReadFileReadsPastOneChunkAndGivesEmptyTextForAMissingFile) {
    std::string big(BUFFER + 5, 'x');
    // The differing last byte lies in the second chunk, so a lost or misplaced tail changes the
    // text.
    big.back() = 'y';
    EXPECT_EQ(readFile(file("big.txt", big)), big);
    // A missing file reads as empty text, so a caller cannot tell it from an empty file by the
    // result alone.
    EXPECT_EQ(readFile((dir / "missing").string()), "");
}

TEST_F(Files, WriteFileTruncatesAndUsesTheCreationMask) {
    // The mask takes effect when a file is created, so it is set before the first write; the
    // second write reuses the existing file. It belongs to the whole process and is therefore put
    // back afterwards.
    const mode_t old = ::umask(022);
    const std::string path = file("out.txt", "a long first text");
    EXPECT_FALSE(writeFile(path, "short").has_value());
    ::umask(old);
    EXPECT_EQ(readFile(path), "short");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace schedule

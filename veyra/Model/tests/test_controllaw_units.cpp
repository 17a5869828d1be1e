/*
 * Pins the unit tables, which turn a suffix into a scale and a scale into a suffix, and the format
 * object that stores precision, flags, scale mode, width and unit text. The format is checked in
 * its two outside forms, a short text and a binary stream record. The predefined units are shared
 * constants and are only read, while each format test works on its own objects.
 */
#include "laws/controllawstringformat.h"
#include "laws/unitsformatter.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <string>

using namespace Veyra;

TEST(UnitsFormatter, HertzAliasesAreCaseSensitiveAndMMeansMega)
{
    EXPECT_EQ(unitsHertz.scaleOf("kHz"), Kilo);
    EXPECT_EQ(unitsHertz.scaleOf("k"), Kilo);
    EXPECT_EQ(unitsHertz.scaleOf("m"), Mega);
    EXPECT_EQ(unitsHertz.scaleOf("M"), Mega);
    // Matching is case sensitive, and an unknown suffix falls back to the base scale instead of
    // failing.
    EXPECT_EQ(unitsHertz.scaleOf("KHZ"), Base);
    EXPECT_EQ(unitsHertz.unitSuffix(Kilo), " kHz");
    EXPECT_EQ(unitsHertz.unitSuffix(Base), " Hz");
    // A scale without a name gives no suffix at all, not the base one, so callers need
    // hasScaleName to tell the cases apart.
    EXPECT_EQ(unitsHertz.unitSuffix(Milli), "");
    EXPECT_TRUE(unitsHertz.hasScaleName(Mega));
    EXPECT_FALSE(unitsHertz.hasScaleName(Milli));
    EXPECT_FALSE(unitsHertz.hasScaleName(Auto));
}

TEST(UnitsFormatter, SecondsMMeansMilli)
{
    // The same letter means mega for Hertz, so a suffix can be read only together with its unit.
    EXPECT_EQ(unitsSeconds.scaleOf("m"), Milli);
    EXPECT_EQ(unitsSeconds.unitSuffix(Milli), " ms");
    EXPECT_EQ(unitsSeconds.unitSuffix(Micro), " us");
    // Scales count from the unit's own base, here the millisecond: a thousand of them are a
    // second, and a millionth of one is a nanosecond.
    EXPECT_EQ(unitsMilliseconds.unitSuffix(Kilo), " s");
    EXPECT_EQ(unitsMilliseconds.unitSuffix(Micro), " ns");
}

TEST(UnitsFormatter, AliasesWithALeadingBlankAreKept)
{
    // The blank is part of the alias and the lookup does not trim, so the bare word is not found.
    EXPECT_TRUE(unitsDegrees.isUnit(" degrees"));
    EXPECT_FALSE(unitsDegrees.isUnit("degrees"));
    EXPECT_EQ(unitsDegrees.scaleName(Base), "Degrees");
    EXPECT_TRUE(unitsOctave.isUnit(" Ocatave"));
    EXPECT_TRUE(unitsOctave.isUnit(" octave"));
    EXPECT_FALSE(unitsOctave.isUnit("octave"));
    EXPECT_EQ(unitsOctave.unitSuffix(Base), " Oct");
}

TEST(UnitsFormatter, TemperatureNamesCarryTheDegreeByte)
{
    // The literal is split because a hex escape takes in every hex digit that follows: written as
    // one piece, the C would become part of the escape. The same holds for the F below.
    EXPECT_EQ(unitsCelsius.scaleName(Base), std::string("\xF8") + "C");
    EXPECT_EQ(unitsFahrenheit.unitSuffix(Base), std::string(" \xF8") + "F");
    EXPECT_TRUE(unitsCelsius.isUnit("c"));
    EXPECT_TRUE(unitsMetres.isUnit("metre"));
    // Each unit brings its own spellings: upper case KM is known here, whereas KHZ is not for
    // Hertz.
    EXPECT_EQ(unitsMetres.scaleOf("KM"), Kilo);
}

TEST(UnitsFormatter, NoneKnowsNothing)
{
    EXPECT_FALSE(unitsNone.isUnit(""));
    EXPECT_EQ(unitsNone.scaleOf("dB"), Base);
    for (int scale = -1; scale <= 7; ++scale) {
        EXPECT_EQ(unitsNone.unitSuffix(scale), "") << scale;
        EXPECT_FALSE(unitsNone.hasScaleName(scale)) << scale;
    }
}

TEST(UnitsFormatter, EmptyItemsAreDroppedAndScalesOutsideTheTableHaveNoName)
{
    // The list is split at commas and the empty middle item is dropped, leaving two aliases. The
    // first one also serves as the printed name.
    const UnitsFormatter units("a,,b", "", "", "", "");
    EXPECT_EQ(units.getAliases().size(), 2u);
    EXPECT_TRUE(units.isUnit("a"));
    EXPECT_TRUE(units.isUnit("b"));
    EXPECT_FALSE(units.isUnit(""));
    EXPECT_EQ(units.scaleName(Base), "a");
    // A scale mode read from a stream can be any byte: no name, no suffix, no read past the table.
    EXPECT_FALSE(units.hasScaleName(200));
    EXPECT_EQ(units.unitSuffix(255), "");
    EXPECT_EQ(units.unitSuffix(-3), "");
}

TEST(ControlLawStringFormat, TextForms)
{
    ControlLawStringFormat format;
    EXPECT_EQ(format.toText(), ".6fZU[A]");

    // Case matters inside the brackets: m is milli here and M is mega below.
    format.fromString(".2fU[m]");
    EXPECT_EQ(format.precision, 2u);
    EXPECT_EQ(format.flags, ControlLawStringFormat::AppendUnits);
    EXPECT_EQ(format.scaleMode, Milli);
    EXPECT_EQ(format.toText(), ".2fU[m]");

    // The first letter decides the mode, later ones are ignored, and the next text shows that the
    // closing bracket may be missing.
    format.fromString("[Kx]");
    EXPECT_EQ(format.scaleMode, Kilo);
    format.fromString("[M");
    EXPECT_EQ(format.scaleMode, Mega);
    // Blanks inside the brackets are skipped.
    format.fromString(".4fZD[ N ]");
    EXPECT_EQ(format.scaleMode, Base);
    EXPECT_EQ(format.flags, StringFormat::TrimZeros | ControlLawStringFormat::UseLawFormat);

    format.fromString(".6fZUD[u]");
    // This text has no bracket part, so the scale mode from the line before stays, while precision
    // and flags are replaced as a whole.
    format.fromString(".3e");
    EXPECT_EQ(format.precision, 3u);
    EXPECT_EQ(format.flags, StringFormat::Exponent);
    EXPECT_EQ(format.scaleMode, Micro);

    // A scale mode that has no letter leaves out the whole bracket part.
    ControlLawStringFormat none(2, ControlLawStringFormat::AppendUnits, 6, 0);
    EXPECT_EQ(none.toText(), ".2fU");
}

TEST(ControlLawStringFormat, UnknownLettersAreIgnored)
{
    ControlLawStringFormat format;
    format.fromString(".1fQZ?[zA]junk");
    EXPECT_EQ(format.precision, 1u);
    EXPECT_EQ(format.flags, StringFormat::TrimZeros);
    EXPECT_EQ(format.scaleMode, Auto);
}

TEST(ControlLawStringFormat, CloneAndAssignDoNotCarryTheUnitText)
{
    ControlLawStringFormat format(3, 0x30001, Kilo, 7);
    format.unitText = "dB";
    const auto copy = format.clone();
    EXPECT_EQ(copy->precision, 3u);
    EXPECT_EQ(copy->flags, 0x30001u);
    EXPECT_EQ(copy->scaleMode, Kilo);
    EXPECT_EQ(copy->width, 7u);
    // A clone starts without unit text, and assignFormat below leaves the target's own text alone.
    // A caller that wants it carried over has to copy it separately.
    EXPECT_EQ(copy->unitText, "");

    ControlLawStringFormat target;
    target.unitText = "kept";
    target.assignFormat(format);
    EXPECT_EQ(target.precision, 3u);
    EXPECT_EQ(target.scaleMode, Kilo);
    EXPECT_EQ(target.unitText, "kept");
}

TEST(ControlLawStringFormat, StreamRecordRoundTrips)
{
    ControlLawStringFormat format(2, 0x30001, Milli, 8);
    format.unitText = "dB";
    MemoryStream stream;
    format.writeToStream(stream);
    // precision, flags, width, scale byte, then the string (u32 length + bytes).
    ASSERT_EQ(stream.size(), 4u + 4u + 4u + 1u + 4u + 2u);

    ControlLawStringFormat back;
    back.readFromStream(stream);
    EXPECT_EQ(back, format);
    EXPECT_EQ(back.width, 8u);
    EXPECT_EQ(back.scaleMode, Milli);
    EXPECT_EQ(back.unitText, "dB");
}

TEST(ControlLawStringFormat, ScaleModeAboveTheTableReadsAsAScaleWithoutAName)
{
    MemoryStream stream;
    // Builds the record by hand: the base class writes the first three fields, then follow the
    // scale byte and the string that the derived reader expects.
    StringFormat(6, 0x20001, 0).writeToStream(stream);
    stream.writeUChar(200);
    stream.writeString("");
    ControlLawStringFormat back;
    back.readFromStream(stream);
    EXPECT_EQ(back.scaleMode, 200);
    EXPECT_EQ(back.toText(), ".6fZU"); // no scale letter for it
}

TEST(ControlLawStringFormat, ShortRecordThrowsAndChangesNothing)
{
    ControlLawStringFormat format(2, 0x30001, Milli, 8);
    format.unitText = "dB";
    MemoryStream full;
    format.writeToStream(full);

    // The full record is 19 bytes. The cuts leave nothing, stop inside the flags, before the scale
    // byte, before the string length, inside that length and one byte short of the end.
    for (std::uint32_t cut : {0u, 5u, 12u, 13u, 16u, 18u}) {
        MemoryStream shortStream;
        shortStream.write(full.getData().data(), cut);
        ControlLawStringFormat target;
        EXPECT_THROW(target.readFromStream(shortStream), ModelStreamReadException) << cut;
        // The target has to equal a fresh object, so fields that were read before the stream ran
        // out must not have been stored yet.
        EXPECT_EQ(target, ControlLawStringFormat()) << cut;
    }
}

// Designs the tone circuit's model data and writes it as the ModelConstantTable block that the
// library embeds.
//
//   t46_model_table_gen <output.cpp>     C++ source defining ModelConstantTable::embeddedData()
//   t46_model_table_gen --binary <file>  the raw 5,496-byte block
//
// Version 1 of the design. Every value is either a component value of the two networks, a valve
// constant fitted to the valve's published character, a fit that makes two parts of the model agree,
// or a level match; the comment beside each says which. The program is deterministic: the same
// source always writes the same bytes.

#include "AmpResponseTables.h"
#include "engine/ModelConstantTable.h"
#include "engine/ToneCircuit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int kDesignVersion = 1;

// The small-signal transconductance the processor hands the pentode types' response (siemens).
// The pentode's quiescent point is fitted to it, so what the scope and MATCH draw is what the
// time-domain model plays.
constexpr double kResponseGm = 0.003355;

// SP61 published rating: plate 10 mA and 8.5 mA/V at 250 V plate and screen, grid -2 V.
constexpr double kSp61RatedPlateAmps = 0.010;
constexpr double kSp61RatedGm = 0.0085;
constexpr double kSp61RatedScreenVolts = 250.0;
constexpr double kSp61RatedGridVolts = -2.0;

double bisect (double low, double high, const std::function<double (double)>& f)
{
    // f changes sign between low and high; 200 halvings reach the last bit.
    const double fLow = f (low);
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (low + high);
        if ((f (mid) > 0.0) == (fLow > 0.0))
            low = mid;
        else
            high = mid;
    }
    return 0.5 * (low + high);
}

double quiescentGm (const std::vector<double>& k, int valveType)
{
    ToneCircuit c;
    c.setValveType (valveType);
    c.setParameters (k.data());
    double gm, gp;
    c.getQuiescentSlopes (gm, gp);
    return gm;
}

double neutralGainAt1k (const std::vector<double>& k, int valveType)
{
    ToneCircuit c;
    c.setValveType (valveType);
    c.setParameters (k.data());
    ModelSettings s; // neutral controls, SHELF at its lower end, ideal source
    s.gm = kResponseGm;
    s.rp = 1.0e12;
    c.setControls (s);
    return std::abs (c.frequencyResponse (1000.0));
}

std::vector<double> designConstants()
{
    std::vector<double> k (ModelConstantTable::kNumConstants, 0.0);

    //--- The 1952 network --------------------------------------------------------------------
    // Bass arm: 100k from the input and 100k to the feedback node around a 1M linear pot give
    // unity gain at the centre and +-20.8 dB at the ends ((100k + 1M) / 100k); 4.7 nF across
    // each half puts the turnover near 340 Hz and lets the shelf keep growing down to ~34 Hz.
    k[0] = 100.0e3;  // component: input node to bass pot top
    k[1] = 100.0e3;  // component: bass pot bottom to feedback node
    k[2] = 10.0e3;   // component: bass wiper to junction (isolates the bass and treble arms)
    k[3] = 4.7e-9;   // component: across the bass pot's input half
    k[4] = 4.7e-9;   // component: across the bass pot's feedback half
    k[5] = 1.0e-9;   // component: treble wiper to junction; lift starts near 1.5 kHz
    k[6] = 1.0e6;    // component: bass pot, linear
    k[7] = 250.0e3;  // component: treble pot with centre tap; low enough that, with the tap
                     // grounded, a half-way lift keeps climbing to the top of the band
    k[8] = 10.0e3;   // component: junction to grid (grid stopper)
    k[9] = 150.0e3;  // component: plate load
    k[10] = 1.0e3;   // component: plate to output coupling capacitor
    k[11] = 2.2e3;   // component: cathode resistor, 1952
    k[12] = 1.0e-6;  // component: input coupling, 1952 (corner ~1.6 Hz)
    k[13] = 0.47e-6; // component: plate to feedback node, 1952
    k[14] = 0.47e-6; // component: output coupling, 1952 (into 1M: ~0.3 Hz)
    k[15] = 25.0e-6; // component: cathode bypass
    k[16] = 1.0e6;   // component: output load, the next stage's grid resistor
    k[17] = 2.2e6;   // component: SHELF fully clockwise opens the tap and returns both ends of
                     // the treble pot to ground through these (they keep the grid's DC path)

    //--- The 1957 network --------------------------------------------------------------------
    // Its feedback arm is raised to 150k, so the network works at 1.5 times gain and the
    // treble pot's centre no longer sits at a null: opening the tap with SHELF shelves the top
    // down even with TREBLE flat. The 300k from the bass pot's bottom to ground makes the
    // feedback arm a tee that keeps the bass flat at its centre: 1 + 150k / 300k = 150k / 100k.
    k[18] = 150.0e3;   // component: bass pot bottom to feedback node, 1957
    k[19] = 300.0e3;   // component: bass pot bottom to ground, 1957 (see above)
    k[20] = 10.0e3;    // component: bass wiper to junction, 1957
    k[21] = 330.0e-12; // component: treble wiper to junction, 1957: a third of 1952's 1 nF, so
                       // the treble acts about three times higher, with less reach
    k[22] = 220.0e-9;  // component: input coupling, 1957; against the input arm's impedance,
                       // which falls when the bass is raised, it keeps the bass from running
                       // as deep as the 1952's
    k[23] = 0.47e-6;   // component: plate to feedback node, 1957
    k[24] = 0.47e-6;   // component: output coupling, 1957
    k[25] = 1.0e3;     // component: plate to output coupling capacitor, 1957
    k[26] = 0.0;       // fit, below: cathode resistor, 1957
    k[27] = 300.0;     // component: supply, 1957 (volts)
    k[28] = 1.0;       // level match, below: output gain of "1957 ALT"
    k[29] = 1.0;       // level match, below: output gain of "1957"

    //--- ECC81 (one triode section) ----------------------------------------------------------
    // Fitted to the valve's published plate curves: mu about 60, plate resistance near 10k at
    // 10 mA, about 25k to 30k at 1 mA.
    k[30] = 60.0;  // fit: amplification factor
    k[31] = 1.35;  // fit: exponent of the plate-current law
    k[32] = 0.46;  // fit: kG1 (the law gives milliamperes)
    k[33] = 300.0; // fit: kP
    k[34] = 300.0; // fit: kVB (volts squared)

    //--- SP61 pentode -----------------------------------------------------------------------
    // Cathode current follows a three-halves law in the control voltage
    // u = Vscreen / mu_screen + Vgrid + offset. Perveance and screen factor come from the rated
    // point; the offset is fitted below at the working point.
    const double plateShare = 0.8; // of the cathode current, the rest goes to the screen
    const double ratedCathode = kSp61RatedPlateAmps / plateShare;
    const double ratedCathodeGm = kSp61RatedGm / plateShare;
    const double ratedControl = 1.5 * ratedCathode / ratedCathodeGm;      // three-halves law: gm = 1.5 I / u
    k[35] = kSp61RatedScreenVolts / (ratedControl - kSp61RatedGridVolts); // fit: screen factor
    k[36] = 0.0;                                                          // fit, below: control offset (volts)
    k[37] = 1.5;                                                          // three-halves law
    k[38] = ratedCathode / std::pow (ratedControl, 1.5);                  // fit: perveance (A / V^1.5)
    k[39] = plateShare;                                                   // fit: plate's share of the current
    k[40] = 20.0;    // the plate-to-cathode volts a valve needs before it bottoms out
    k[41] = 680.0e3; // component: screen dropping resistor
    k[42] = 150.0e3; // component: plate load for the quiescent point (the DC load, k[9])
    k[43] = 250.0;   // component: supply, 1952 (volts)
    k[44] = 100.0e3; // the AC load at the plate (plate load, output load and network in
                     // parallel): turns the quiescent current into the current-limited swing

    //--- Fits --------------------------------------------------------------------------------
    // 1952: the control offset that puts the pentode's small-signal gm at the response's value
    // (contact potential and the departure from the three-halves law at low current).
    k[36] = bisect (-2.0, 2.0,
                    [&] (double offset)
                    {
                        auto trial = k;
                        trial[36] = offset;
                        return quiescentGm (trial, 0) - kResponseGm;
                    });
    // 1957 ALT: the cathode resistor that gives the pentode the same working point on the 1957
    // supply; the 1957 triode shares it.
    k[26] = bisect (100.0, 20.0e3,
                    [&] (double ohms)
                    {
                        auto trial = k;
                        trial[26] = ohms;
                        return quiescentGm (trial, 1) - kResponseGm;
                    });

    //--- Level match -------------------------------------------------------------------------
    // The 1957 network works at 1.5 times gain and the triode's loop gain is finite; both 1957
    // types are brought to 0 dB at 1 kHz with neutral controls, as the 1952 is by its design.
    k[28] = 1.0 / neutralGainAt1k (k, 1);
    k[29] = 1.0 / neutralGainAt1k (k, 2);
    return k;
}

ModelConstantTable designTable()
{
    ModelConstantTable table;
    const auto k = designConstants();
    for (int i = 0; i < ModelConstantTable::kNumConstants; ++i)
        table.constants[static_cast<size_t> (i)] = k[static_cast<size_t> (i)];

    // The AMP path's response tables, simulated with the power stage and the loudspeaker network
    // (tools/AmpResponseTables.cpp).
    fillAmpResponseTables (table);
    return table;
}

bool writeFile (const std::string& path, const std::string& text)
{
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite (text.data(), 1, text.size(), f) == text.size();
    return std::fclose (f) == 0 && ok;
}
} // namespace

int main (int argc, char** argv)
{
    const bool binary = argc == 3 && std::strcmp (argv[1], "--binary") == 0;
    if (!(argc == 2 || binary))
    {
        std::fprintf (stderr, "usage: %s <output.cpp> | --binary <output.bin>\n", argv[0]);
        return 2;
    }
    const std::string path = binary ? argv[2] : argv[1];

    const auto table = designTable();
    std::vector<unsigned char> bytes (ModelConstantTable::kSizeBytes);
    table.writeTo (bytes.data());

    ModelConstantTable check;
    if (!check.readFrom (bytes.data(), bytes.size()))
    {
        std::fprintf (stderr, "model table refused by its own acceptance test\n");
        return 1;
    }

    std::string out;
    if (binary)
    {
        out.assign (bytes.begin(), bytes.end());
    }
    else
    {
        out += "// Generated by tools/ModelTableGenerator.cpp (model design version " +
               std::to_string (kDesignVersion) + "). Do not edit.\n";
        out += "#include \"engine/ModelConstantTable.h\"\n\nnamespace\n{\n    const unsigned char kModelTable[] = {";
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            if (i % 16 == 0)
                out += "\n        ";
            char hex[8];
            std::snprintf (hex, sizeof hex, "0x%02x,", bytes[i]);
            out += hex;
        }
        out += "\n    };\n}\n\n";
        out += "const unsigned char* ModelConstantTable::embeddedData() noexcept { return kModelTable; }\n";
        out += "std::size_t ModelConstantTable::embeddedSize() noexcept { return sizeof (kModelTable); }\n";
    }

    if (!writeFile (path, out))
    {
        std::fprintf (stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

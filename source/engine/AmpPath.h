#pragma once

class NetworkModel;
class ValveStage;

/*
    The AMP path for one host sample: the valve power stage drives the
    loudspeaker network directly (the network's own source branch is left out),
    and the loudspeaker terminal voltage becomes the wet signal.
*/

// Tone-stage output (V) to power-stage drive (V).
constexpr double kAmpDriveScale = 5.45339411;
// Secondary voltage back to signal level (inverting, like the stage itself).
constexpr double kAmpOutputScale = -0.05773502692;

// Feedback factor of a LOAD step (0, -4, -8, -12, -16 dB for steps 1..5): a higher
// output impedance is modelled as less global feedback. Steps outside 1..5 are clamped.
double ampFeedbackGainForStep (int step) noexcept;
// Output level trim of a LOAD step, so every step plays at about the same level.
double ampOutputGainForStep (int step) noexcept;

// One sample: the stage sees the network's Thevenin equivalent at node 1, then the
// network advances with the current the stage delivers. d is the tone-stage output,
// step the LOAD step whose output trim applies. The caller sets the stage's
// feedbackGain for the step. Returns the AMP path's output sample.
double processAmpSample (NetworkModel& network, ValveStage& stage, double d, int step) noexcept;

// The implicit solvers on hard stiff problems as a chemist runs them: Robertson's reaction to
// t = 4e10 with a vector AbsTol and long steps, HIRES, Van der Pol with mu = 1000 and the
// 20-species air-pollution model, at RelTol 1e-3 and 1e-4, with a few output times (the
// program stops the solver at each) and with dense output (the program reads the solver's
// interpolant inside each step). Every run must succeed at every step and stay near the
// reference; a solution that left the problem's region is many orders of magnitude off.
//
// The reference values were computed once with SciPy 1.10's solve_ivp, method Radau, at
// RelTol 1e-12 and AbsTol 1e-20 (1e-24 for the smallest species, 1e-12 for Van der Pol, 1e-18
// for HIRES) with analytic Jacobians; LSODA and BDF at the same settings agree with them to
// within a millionth of the tolerances used here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace {

// Each entry is a rate constant, the reactants and the products. A reactant listed twice enters
// the rate squared, as in 3e7·x1². A species on both sides has no net change: the second reaction
// runs at 1e4·x1·x2 and turns species 1 into species 0, with species 2 only speeding it up. All
// three reactions keep the number of molecules, so the three values of a Robertson reference row
// add up to 1.
void robertsonReactions(TestODE& ode) {
    massAction(ode, {{0.04, {0}, {1}}, {1e4, {1, 2}, {0, 2}}, {3e7, {1, 1}, {1, 2}}});
}

// The air-pollution model: 20 species, 25 reactions (species numbered from 0).
void pollutionReactions(TestODE& ode) {
    // A product listed twice is made twice, as with {4, 4, 7}, where one unit of species 6 gives
    // two of species 4. The rate constants run from 1.3e-4 to 4.44e11, more than fifteen orders of
    // magnitude, which is what makes the model stiff. The indices must match the positions in the
    // problem's x0, absTol and reference rows.
    massAction(ode,
               {{0.35, {0}, {1, 2}},      {26.6, {1, 3}, {0}},        {1.23e4, {4, 1}, {0, 5}},
                {8.6e-4, {6}, {4, 4, 7}}, {8.2e-4, {6}, {7}},         {1.5e4, {6, 5}, {4, 7}},
                {1.3e-4, {8}, {4, 7, 9}}, {2.4e4, {8, 5}, {10}},      {1.65e4, {10, 1}, {0, 9, 11}},
                {9e3, {10, 0}, {12}},     {0.022, {12}, {0, 10}},     {1.2e4, {9, 1}, {0, 13}},
                {1.88, {13}, {4, 6}},     {1.63e4, {0, 5}, {14}},     {4.8e6, {2}, {3}},
                {3.5e-4, {3}, {15}},      {0.0175, {3}, {2}},         {1e8, {15}, {5, 5}},
                {4.44e11, {15}, {2}},     {1240.0, {16, 5}, {4, 17}}, {2.1, {18}, {1}},
                {5.78, {18}, {0, 2}},     {0.0474, {0, 3}, {18}},     {1780.0, {18, 0}, {19}},
                {3.12, {19}, {0, 18}}});
}

// Fixes mu so that the function has the one-argument form that Problem::model can point to.
void vanDerPolMu1000(TestODE& ode) {
    vanDerPol(ode, 1000.0);
}

// One reference point. x has one value per equation, in the order of the problem's x0.
struct Output {
    double t;
    bool sparse;  // one of the few output times the program stops at
    std::vector<double> x;
};

// Everything a run needs. The length of x0 sets the number of equations, and absTol and the x of
// each reference row must have that same length, because they are read with a common index.
struct Problem {
    const char* name;
    void (*model)(TestODE&);
    std::vector<double> x0;
    std::vector<double> absTol;
    // The largest step allowed. Robertson gets 4e9, a tenth of its time span, while 1e300 leaves
    // the step size in effect unlimited.
    double hMax;
    // Allowed error in tolerances: five times the largest error independent BDF and LSODA
    // codes make on the problem at these tolerances (the relaxation oscillator's phase error
    // makes Van der Pol the loosest).
    double bound;
    // Must be in increasing time order and start after t = 0, since the dense run walks through it
    // once and takes the last entry as its stop time. That last entry is also marked sparse in the
    // problems below, so both tests cover the whole span.
    std::vector<Output> reference;
};

// The absolute tolerances follow the size of the species: Robertson's second one peaks near 3.6e-5
// and gets 1e-10, where 1e-6 would hide large relative errors. In Van der Pol the first component
// jumps from 1.17 at t = 780 to -1.86 at t = 1000. A small shift in the time of such a jump grows
// into a large error at a fixed output time, so its bound is 600 against Robertson's 20.
const Problem kProblems[] = {
    {"Robertson",
     robertsonReactions,
     {1.0, 0.0, 0.0},
     {1e-6, 1e-10, 1e-6},
     4e9,
     20.0,
     {
         {4e-06, false, {0.99999984, 1.59998963208e-07, 1.02399201113e-12}},
         {4e-05, false, {0.999998400001, 1.59897550692e-06, 1.02321295113e-09}},
         {0.0004, false, {0.99998400014, 1.50488444964e-05, 9.51015609333e-07}},
         {0.001, false, {0.999960001563, 2.91690349449e-05, 1.0829401838e-05}},
         {0.004, false, {0.999840083435, 3.64832953906e-05, 0.000123433269698}},
         {0.04, false, {0.998412317965, 3.62314860487e-05, 0.00155145054913}},
         {0.4, true, {0.985172113861, 3.38639537897e-05, 0.0147940221852}},
         {2.5, false, {0.931241948378, 2.55981951343e-05, 0.0687324534272}},
         {4, false, {0.905518678584, 2.24047568756e-05, 0.0944589166589}},
         {40, true, {0.715827068719, 9.18553476456e-06, 0.284163745746}},
         {400, false, {0.450518668471, 3.22290144167e-06, 0.549478108627}},
         {4000, false, {0.183202257777, 8.94237125278e-07, 0.816796847986}},
         {7000, false, {0.13389139815, 6.17040129489e-07, 0.86610798481}},
         {40000, false, {0.0389833770855, 1.62176831591e-07, 0.961016460738}},
         {400000, true, {0.00493827452098, 1.98499408795e-08, 0.995061705629}},
         {3000000, false, {0.000687575129299, 2.75217012527e-09, 0.999312422119}},
         {4000000, false, {0.000516809601493, 2.06829449123e-09, 0.99948318833}},
         {40000000, false, {5.20307184412e-05, 2.08133573189e-10, 0.999947969073}},
         {400000000, false, {5.20770210357e-06, 2.08309155941e-11, 0.999994792277}},
         {2000000000, false, {1.04164129777e-06, 4.1665694791e-12, 0.999998958355}},
         {4000000000, false, {5.20827661143e-07, 2.0833117166e-12, 0.99999947917}},
         {4e+10, true, {5.2083451768e-08, 2.08333817792e-13, 0.999999947916}},
     }},
    {"VanDerPol1000",
     vanDerPolMu1000,
     {2.0, 0.0},
     {1e-6, 1e-6},
     1e300,
     600.0,
     {
         {1, false, {1.99933337051, -0.000667037123173}},
         {10, false, {1.99331492757, -0.000670403793878}},
         {100, false, {1.93136132053, -0.000707417628228}},
         {400, false, {1.69320942683, -0.00090693431385}},
         {700, false, {1.34289173129, -0.00167158867275}},
         {780, false, {1.16811518757, -0.00320460988932}},
         {1000, true, {-1.86364625481, 0.00075354308654}},
         {1300, false, {-1.6041493126, 0.00101961032307}},
         {1580, false, {-1.18988163941, 0.00286144602105}},
         {2000, true, {1.70616773218, -0.000892809701019}},
         {2300, false, {1.36625802203, -0.00157645496061}},
         {2600, false, {-1.87444162104, 0.000745740075177}},
         {3000, true, {-1.51060693676, 0.0011783800007}},
     }},
    {"HIRES",
     hiresReactions,
     {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0057},
     std::vector<double>(8, 1e-7),
     1e300,
     160.0,
     {
         {0.5,
          false,
          {0.459168840424, 0.104937212354, 0.0127860998871, 0.361443612464, 0.00328464201571,
           0.0535579763452, 0.00460991532886, 0.00109008467114}},
         {1,
          false,
          {0.255492692972, 0.0569087890865, 0.0194580749771, 0.458519469671, 0.0201477391251,
           0.18228795776, 0.00549908127242, 0.00020091872758}},
         {2,
          false,
          {0.123519758164, 0.0258909439347, 0.0156007781326, 0.344053283109, 0.0725120000134,
           0.407980735457, 0.0056107572, 8.92427999962e-05}},
         {3,
          false,
          {0.0746967727986, 0.0154298326119, 0.0102951676662, 0.220461721165, 0.116257885029,
           0.54921253562, 0.00563360714574, 6.63928542646e-05}},
         {4,
          false,
          {0.0478230665603, 0.00983264922942, 0.00676937078012, 0.139692396834, 0.144870595333,
           0.634166349331, 0.00564245139715, 5.75486028465e-05}},
         {5,
          true,
          {0.0316516757046, 0.00648154953106, 0.00458345106475, 0.0897432327352, 0.162451453753,
           0.685043896144, 0.00564670034192, 5.32996580795e-05}},
         {7,
          false,
          {0.0157193155373, 0.00318301266612, 0.00241812698487, 0.0403293999314, 0.179246682317,
           0.732659980823, 0.00565014429476, 4.98557052435e-05}},
         {10,
          false,
          {0.00832473546924, 0.001652672508, 0.00141034265931, 0.0174332242975, 0.185720464065,
           0.749416622155, 0.00565125334183, 4.87466581749e-05}},
         {20,
          false,
          {0.00597487689236, 0.00116825151411, 0.0010803789368, 0.0103780862126, 0.181972206888,
           0.731394882745, 0.00565006387765, 4.99361223493e-05}},
         {50,
          false,
          {0.00541886947492, 0.00105940357495, 0.000972685085778, 0.00938303904796, 0.163366007353,
           0.655874834644, 0.00564437038019, 5.56296198052e-05}},
         {100,
          false,
          {0.00452085936412, 0.000883905632337, 0.000797194286569, 0.00781132606137, 0.132385254095,
           0.53016769232, 0.00563133975784, 6.86602421566e-05}},
         {200,
          false,
          {0.00273651205813, 0.000535188152621, 0.000448509236242, 0.00468813719637,
           0.0708339578827, 0.280462204559, 0.00557159613407, 0.000128403865932}},
         {321.8122,
          true,
          {0.000737131257333, 0.000144248572632, 5.88872974097e-05, 0.00117565134328,
           0.00238635619883, 0.00623896825274, 0.00284999839519, 0.00285000160481}},
     }},
    {"Pollution",
     pollutionReactions,
     {0, 0.2, 0, 0.04, 0, 0, 0.1, 0.3, 0.01, 0, 0, 0, 0, 0, 0, 0, 0.007, 0, 0, 0},
     {1e-6,  1e-6, 1e-10, 1e-6, 1e-10, 1e-10, 1e-6, 1e-6, 1e-6,  1e-10,
      1e-10, 1e-6, 1e-6,  1e-6, 1e-6,  1e-14, 1e-6, 1e-6, 1e-10, 1e-6},
     1e300,
     15.0,
     {
         {0.001,
          false,
          {0.000212221602752, 0.199787778118,    1.63432334515e-10, 0.0397879141965,
           9.07980925765e-08, 7.48625438126e-08, 0.0999997846952,   0.300000216606,
           0.009999991131,    2.91892449915e-09, 3.57628695433e-09, 3.99096197973e-09,
           1.74943382296e-12, 2.37084659738e-09, 7.76755921092e-11, 3.13572843255e-17,
           0.00699999972625,  2.7374556454e-10,  2.00117462603e-10, 1.89287460848e-14}},
         {0.01,
          false,
          {0.00206574704185,  0.197934162662,    2.91741815382e-10, 0.0379417123208,
           3.86630368715e-07, 5.17257335079e-07, 0.0999935452763,   0.300006472084,
           0.00999922234343,  5.09052405096e-08, 3.73272704594e-08, 7.2464350968e-07,
           2.68616256063e-09, 6.82377528761e-07, 6.88324321681e-08, 2.99022727143e-17,
           0.00699997234388,  2.76561183906e-08, 1.84319639838e-08, 1.72744621501e-10}},
         {0.1, false, {0.0157947064843,   0.184197086081,    1.24267999756e-09, 0.0243056813421,
                       3.44027940778e-07, 3.89449790345e-07, 0.0999146319874,   0.30008649018,
                       0.00998874077588,  4.10324380888e-08, 2.93753485344e-08, 1.08345239403e-05,
                       2.65400112746e-07, 9.93117375178e-06, 6.45234070274e-06, 1.91555696235e-17,
                       0.00699959727523,  4.0272476862e-07,  4.96564553202e-07, 4.96564884773e-07}},
         {0.5, false, {0.0344544004793,   0.165471599923,    2.53466358436e-09, 0.00589261637487,
                       3.06163040049e-07, 2.70414954337e-07, 0.0996810875978,   0.300334268453,
                       0.00995940693157,  2.99123733325e-08, 2.12788666281e-08, 3.73440580629e-05,
                       2.57919561282e-06, 2.32551664237e-05, 6.06856703889e-05, 4.64403452199e-18,
                       0.00699855255417,  1.44744582598e-06, 3.74273495519e-07, 5.18022915188e-06}},
         {1, true, {0.0373263042989,   0.162513254127,    2.73443893061e-09, 0.00329940657569,
                    3.11516193872e-07, 2.65349185017e-07, 0.0994231036662,   0.300617312776,
                    0.00992699493832,  2.95296018266e-08, 2.09949011547e-08, 6.57149295683e-05,
                    5.97429646539e-06, 2.78586395061e-05, 0.000139594640321, 2.60029790924e-18,
                    0.00699739746574,  2.60253425643e-06, 3.81719545077e-07, 7.24545900926e-06}},
         {2, false, {0.0380938146756,  0.161570468902,    2.78972599807e-09, 0.00309152687914,
                     3.1454200573e-07, 2.65993856661e-07, 0.0989159253656,   0.301180997486,
                     0.009862523066,   2.95645093766e-08, 2.102043474e-08,   0.000121951585402,
                     1.2923171462e-05, 3.01614826147e-05, 0.000303483030119, 2.43646567822e-18,
                     0.00699508918044, 4.91081956264e-06, 4.61276985968e-07, 9.42447172595e-06}},
         {5, false, {0.0395684281808,   0.159571746214,    2.89803513168e-09, 0.00324974304129,
                     3.04702758271e-07, 2.54773662526e-07, 0.0974372187808,   0.302831838682,
                     0.00967527397767,  2.82051905019e-08, 2.00349690458e-08, 0.000285358697936,
                     3.29566452544e-05, 2.90543186624e-05, 0.000798762078723, 2.56115754211e-18,
                     0.00698830569025,  1.16943097466e-05, 6.24765837259e-07, 1.37410578576e-05}},
         {10, true, {0.0418231502206,   0.156464633187,    3.06357458782e-09, 0.00350464270911,
                     2.87431507105e-07, 2.36148566104e-07, 0.0951179054029,   0.305416846057,
                     0.00938868663058,  2.60270768021e-08, 1.84558643931e-08, 0.000535867009948,
                     6.28430921905e-05, 2.62591454574e-05, 0.00161196647925,  2.76204671963e-18,
                     0.0069776919716,   2.23080283956e-05, 7.78179863674e-07, 1.83144208057e-05}},
         {20, false, {0.045720273508,    0.150925288968,    3.34974883893e-09, 0.00397412004266,
                      2.60929637248e-07, 2.07792906835e-07, 0.0909224946326,   0.310076721879,
                      0.00889175879089,  2.28108777605e-08, 1.61254435974e-08, 0.000972479323837,
                      0.000111288300445, 2.21549197246e-05, 0.0031906290019,   3.13204686992e-18,
                      0.00695858190399,  4.1418096013e-05,  9.96712043261e-07, 2.57617550183e-05}},
         {30, false, {0.0490020413954,   0.146071666461,    3.59088068125e-09, 0.00440258105357,
                      2.41169019432e-07, 1.86898457166e-07, 0.0871850380507,   0.314213368314,
                      0.00847038245808,  2.05178133186e-08, 1.44650900165e-08, 0.00134621713722,
                      0.000147650009275, 1.92621154937e-05, 0.00471092342857,  3.46972161394e-18,
                      0.00694161526895,  5.83847310475e-05, 1.19845658498e-06, 3.32601245635e-05}},
         {45, false, {0.0530967423053,   0.139734387632,    3.89198442759e-09, 0.00498871401196,
                      2.18864686736e-07, 1.63703387542e-07, 0.0822202262089,   0.319691203111,
                      0.00793866864915,  1.80379936722e-08, 1.2670866421e-08,  0.00182419069891,
                      0.000185409920139, 1.61794633049e-05, 0.00689214968486,  3.93165932039e-18,
                      0.00691909991533,  8.09000846722e-05, 1.49088438843e-06, 4.49097864359e-05}},
         {60, true, {0.0564625548002,  0.134248413042,    4.1397343311e-09,  0.00552314020748,
                     2.0189772623e-07, 1.46454186349e-07, 0.07784249119,     0.32450753534,
                     0.00749401338388, 1.6222931573e-08,  1.13586383326e-08, 0.00223050597572,
                     0.00020871628828, 1.39692101684e-05, 0.0089648848569,   4.35284636933e-18,
                     0.00689921969626, 0.000100780303737, 1.77214651397e-06, 5.68294329232e-05}},
     }},
};

// A program that takes dense output: inside each step (while the solver's refined output
// runs) it reads the solver's interpolant at each of its output times the step covers.
class DenseOutputODE : public TestODE {
  public:
    // Keeps a reference to the list of wanted outputs, not a copy, so the caller's vector must
    // outlive this object. got_ gets one empty entry per wanted time; an entry that is never
    // filled stays empty and is later counted as an infinite error.
    DenseOutputODE(std::vector<double> x0, const std::vector<Output>& wanted)
        : TestODE(std::move(x0)), wanted_(wanted), got_(wanted.size()) {}
    int logData(slvrSolver* solver, double t, bool refined) override {
        // The result of the cast is used unchecked, so only solvers derived from slvrVarStepODE
        // may drive this class. The four solvers in kReferenceSolvers are all variable-step ones.
        auto* s = dynamic_cast<slvrVarStepODE*>(solver);
        const double t0 = s->getCurrentTime(), t1 = s->getNewTime();
        // The interval is open at t0 and closed at t1, so a time on a step boundary is read once,
        // by the step that ends there. With steps 0.3 to 0.5 and 0.5 to 0.9, the output at 0.5
        // belongs to the first. next_ only moves forward, so repeated calls within one step do not
        // read a time again. It also means that a time at or before t0 would block all later ones,
        // which is why the list must be sorted and start after the initial time.
        for (; next_ < wanted_.size() && wanted_[next_].t > t0 && wanted_[next_].t <= t1; ++next_) {
            got_[next_].resize(x.size());
            // A failed read empties the entry instead of stopping the solver. The run goes on, and
            // worstError then reports infinity for it.
            if (s->interpolate(got_[next_].data(), wanted_[next_].t) != 0) got_[next_].clear();
        }
        // The base class still does its own logging, and its return value is what the solver sees.
        return TestODE::logData(solver, t, refined);
    }
    // Has the same indices as the wanted list and is complete only once the run has passed the
    // last wanted time.
    const std::vector<std::vector<double>>& got() const { return got_; }

  private:
    const std::vector<Output>& wanted_;
    std::vector<std::vector<double>> got_;
    std::size_t next_ = 0;
};

// The largest error over the outputs, in tolerances RelTol·|reference| + AbsTol.
double worstError(const Problem& p, const std::vector<const Output*>& outputs,
                  const std::vector<std::vector<double>>& got, double rtol) {
    double worst = 0.0;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        // Catches outputs that were never reached or could not be interpolated. Infinity is above
        // any bound, so the comparison in the test fails without a separate check.
        if (got[k].size() != p.x0.size()) return slvrConstants::INF;
        for (std::size_t i = 0; i < p.x0.size(); ++i) {
            const double ref = outputs[k]->x[i];
            // The absolute part keeps the divisor above zero even where the reference is 0. For
            // Robertson's second species at t = 0.4 and RelTol 1e-3, the divisor is 3.386e-5·1e-3
            // + 1e-10, about 3.4e-8, so a bound of 20 allows an error of about 6.8e-7. At t = 4e10
            // the first species is only 5.2e-8, and its absolute tolerance of 1e-6 decides almost
            // alone.
            const double e = std::fabs(got[k][i] - ref) / (rtol * std::fabs(ref) + p.absTol[i]);
            // std::max(worst, NaN) returns worst, because comparisons with NaN are false. Without
            // the replacement by infinity a solution full of NaN would score as perfect.
            worst = std::max(worst, std::isnan(e) ? slvrConstants::INF : e);
        }
    }
    return worst;
}

// Replaces the tolerance vector and the step limit that the base class set up from the number of
// equations. This happens in the constructor, so the values are in place before a test calls
// params().
struct ReferenceSettings : StiffSettings {
    ReferenceSettings(const Problem& p, double relTol)
        : StiffSettings(static_cast<int>(p.x0.size()), relTol) {
        absTols = p.absTol;
        hMax = p.hMax;
    }
};

// ode113 is left out: it is an Adams method, not one for stiff problems.
const char* const kReferenceSolvers[] = {"ode15s", "ode23t", "ode23tb", "ode23s"};

// Runs each problem with each solver at both tolerances, 32 runs in all. The solver is made to
// stop at a few times, which tests how it cuts its steps to hit a stop and carries on afterwards.
TEST(StiffReferenceProblems, FewOutputTimesStaySucceedingAndNearTheReference) {
    for (const Problem& p : kProblems) {
        std::vector<const Output*> outputs;
        // Stores pointers into kProblems, which lives for the whole program, so they stay valid.
        // Their order is kept, so outputs[k] belongs to got[k].
        for (const Output& o : p.reference)
            if (o.sparse) outputs.push_back(&o);
        for (const char* name : kReferenceSolvers) {
            for (double rtol : {1e-3, 1e-4}) {
                SCOPED_TRACE(std::string(p.name) + " " + name + " RelTol " + std::to_string(rtol));
                // A run advances the time and state held in the system, so each solver and
                // tolerance needs a fresh one starting from x0.
                TestODE ode(p.x0);
                p.model(ode);
                ReferenceSettings s(p, rtol);
                Params params = s.params();
                SolverHandle solver(name, &ode, params);
                ASSERT_NE(solver.solver, nullptr);
                std::vector<std::vector<double>> got;
                // got.size() doubles as the index of the output being aimed at. The stop time
                // therefore stays put over as many steps as needed and moves on only after a
                // result has been stored; for Robertson it goes 0.4, 40, 400000, 4e10. The flag is
                // true for the very first step alone, so the solver continues across stops and is
                // not started again.
                for (bool first = true; got.size() < outputs.size(); first = false) {
                    ode.stop = outputs[got.size()]->t;
                    // An ASSERT leaves the whole test, so the first failed step also ends the runs
                    // that would follow. Going on would be pointless, as a step that does not
                    // advance the time could keep this loop running forever.
                    ASSERT_EQ(solver->step(first), 0) << "at t = " << ode.time;
                    // The stored state is compared with the reference at exactly the stop time, so
                    // this relies on the step ending on the stop and not beyond it.
                    if (ode.time >= ode.stop) got.push_back(ode.x);
                }
                EXPECT_LT(worstError(p, outputs, got, rtol), p.bound);
            }
        }
    }
}

// Here the solver chooses its steps freely up to the end of the span, and the values between come
// from its interpolant. This exposes errors inside long steps that the states at the step ends
// would not show.
TEST(StiffReferenceProblems, DenseOutputStaysNearTheReference) {
    for (const Problem& p : kProblems) {
        std::vector<const Output*> outputs;
        // Takes all the reference rows, sparse or not, in their stored order. The system below
        // gets the same vector, so both sides share their indices.
        for (const Output& o : p.reference) outputs.push_back(&o);
        for (const char* name : kReferenceSolvers) {
            for (double rtol : {1e-3, 1e-4}) {
                SCOPED_TRACE(std::string(p.name) + " " + name + " RelTol " + std::to_string(rtol));
                DenseOutputODE ode(p.x0, p.reference);
                p.model(ode);
                // The stop equals the last wanted time. As logData includes the end of a step, the
                // final step still delivers that output.
                ode.stop = p.reference.back().t;
                ReferenceSettings s(p, rtol);
                // Asks for refined output, during which DenseOutputODE reads its values. It has to
                // be set before params() builds the list.
                s.refine = 2;
                Params params = s.params();
                SolverHandle solver(name, &ode, params);
                ASSERT_NE(solver.solver, nullptr);
                // One stop serves the whole run, so the loop ends when the time reaches it or a
                // step fails. The results are gathered by logData along the way and not in this
                // loop.
                for (bool first = true; ode.time < ode.stop; first = false)
                    ASSERT_EQ(solver->step(first), 0) << "at t = " << ode.time;
                // The same bound as for the sparse outputs applies, so the interpolant has to be
                // about as accurate as the steps. A single output that was missed makes the result
                // infinite.
                EXPECT_LT(worstError(p, outputs, ode.got(), rtol), p.bound);
            }
        }
    }
}

}  // namespace
}  // namespace odesolver::testing

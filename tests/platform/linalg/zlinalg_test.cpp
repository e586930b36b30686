/*
 * Checks the LU, QR and scaled-addition routines on small column-major arrays, where element (i,
 * j) of a 3x3 sits at i + 3 * j. The factorisation tests overwrite a copy of one shared constant
 * matrix, then feed the factors to the matching solve or apply routine and compare with values
 * known beforehand. Status results are checked too: zero for success, positive for a singular
 * matrix, negative for a bad argument.
 */
#include "platform/linalg/zlinalg.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::linalg {
namespace {

// Column-major 3x3.
const std::vector<double> kA = {4, 2, -2, 1, 5, 3, 2, -1, 6};

std::vector<double> times(const std::vector<double>& a, const std::vector<double>& x) {
    std::vector<double> y(3, 0.0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) y[i] += a[i + 3 * j] * x[j];
    return y;
}

TEST(Linalg, LuFactorisationSolvesAndTransposeSolves) {
    std::vector<double> lu = kA;
    int ipiv[3];
    ASSERT_EQ(zlDgetrf(3, 3, lu.data(), 3, ipiv), 0);
    const std::vector<double> x = {1.0, -2.0, 0.5};
    // The solve overwrites b, so it starts as A·x = {3, -8.5, -5} and must end as x.
    std::vector<double> b = times(kA, x);
    ASSERT_EQ(zlDgetrs('N', 3, 1, lu.data(), 3, ipiv, b.data(), 3), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], x[i], 1e-14);

    std::vector<double> at(9);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) at[j + 3 * i] = kA[i + 3 * j];
    std::vector<double> bt = times(at, x);
    // The factors of A serve the transposed system too; at is used only to build the right-hand
    // side.
    ASSERT_EQ(zlDgetrs('T', 3, 1, lu.data(), 3, ipiv, bt.data(), 3), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(bt[i], x[i], 1e-14);

    // Column two is twice column one, so elimination meets a zero pivot. This call also overwrites
    // ipiv, which then no longer matches lu.
    std::vector<double> singular = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    EXPECT_GT(zlDgetrf(3, 3, singular.data(), 3, ipiv), 0);
    EXPECT_LT(zlDgetrs('N', -1, 1, lu.data(), 3, ipiv, b.data(), 3), 0);
}

TEST(Linalg, QrFactorsAndAppliesQ) {
    std::vector<double> qr = kA;
    std::vector<double> tau(3), work(3);
    ASSERT_EQ(zlDgeqrf(3, 3, qr.data(), 3, tau.data(), work.data(), 3), 0);
    // Q·(R column j) rebuilds column j of A.
    for (int j = 0; j < 3; ++j) {
        std::vector<double> col(3, 0.0);
        // Only the upper triangle is R; below the diagonal qr holds the reflectors that, with tau,
        // define Q.
        for (int i = 0; i <= j; ++i) col[i] = qr[i + 3 * j];
        ASSERT_EQ(
            zlDormqr('L', 'N', 3, 1, 3, qr.data(), 3, tau.data(), col.data(), 3, work.data(), 3),
            0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(col[i], kA[i + 3 * j], 1e-13);
    }
    // Qᵀ·A is upper triangular: R.
    std::vector<double> c = kA;
    ASSERT_EQ(zlDormqr('L', 'T', 3, 3, 3, qr.data(), 3, tau.data(), c.data(), 3, work.data(), 3),
              0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i + 3 * j], i <= j ? qr[i + 3 * j] : 0.0, 1e-13);
}

TEST(Linalg, ScaledVectorAddition) {
    const double x[] = {1, 2, 3, 4};
    double y[] = {10, 20, 30, 40};
    zlDaxpy(4, 0.5, x, 1, y, 1);
    // Exact comparison works because 0.5 and all these results are exactly representable in
    // binary.
    EXPECT_EQ(std::vector<double>(y, y + 4), (std::vector<double>{10.5, 21, 31.5, 42}));
    double z[] = {0, 0};
    // Stride 2 reads x[0] = 1 and x[2] = 3, giving 2 and 6.
    zlDaxpy(2, 2.0, x, 2, z, 1);
    EXPECT_EQ(std::vector<double>(z, z + 2), (std::vector<double>{2, 6}));
}

}  // namespace
}  // namespace platform::linalg

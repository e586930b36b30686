// Dense linear algebra for the solvers: LU factorisation and solve, QR factorisation and
// application of Q, scaled vector addition. Matrices are column-major with a leading
// dimension; every routine returns LAPACK's info value (0 success, < 0 a bad argument,
// > 0 a singular factor for zlDgetrf).
#pragma once

namespace platform::linalg {

extern "C" {

// LU factorisation with partial pivoting of the m-by-n matrix a in place; ipiv gets
// min(m, n) one-based pivot rows.
int zlDgetrf(int m, int n, double* a, int lda, int* ipiv);

// Solves op(A)·X = B with the factors of zlDgetrf; trans is 'N' or 'T'. B is overwritten.
int zlDgetrs(char trans, int n, int nrhs, const double* a, int lda, const int* ipiv, double* b,
             int ldb);

// QR factorisation of the m-by-n matrix a in place (R above the diagonal, Householder
// vectors below it, their scalars in tau). lwork must be at least max(1, n).
int zlDgeqrf(int m, int n, double* a, int lda, double* tau, double* work, int lwork);

// Overwrites the m-by-n matrix c with op(Q)·c (side 'L') or c·op(Q) (side 'R'), Q being the
// product of the k reflectors of zlDgeqrf; trans is 'N' or 'T'. lwork must be at least
// max(1, n) for side 'L' and max(1, m) for side 'R'.
int zlDormqr(char side, char trans, int m, int n, int k, const double* a, int lda,
             const double* tau, double* c, int ldc, double* work, int lwork);

// y += alpha·x over n elements with strides incx and incy.
void zlDaxpy(int n, double alpha, const double* x, int incx, double* y, int incy);

// C = alpha·op(A)·op(B) + beta·C, column-major; op is 'N' (as stored) or 'T' (transposed);
// op(A) is m by k, op(B) k by n.
void zlDgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda,
             const double* b, int ldb, double beta, double* c, int ldc);

}  // extern "C"

}  // namespace platform::linalg

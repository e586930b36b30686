/*
 * Gives the solvers by-value C++ calls onto the Fortran LAPACK and BLAS routines. Fortran takes
 * its arguments by reference, so each wrapper passes the addresses of its own parameter copies,
 * while arrays go through uncopied and are overwritten in the caller's storage. The wrappers keep
 * no state: factors, pivots and tau travel from a factorising call to the solving or applying one
 * in the caller's arrays.
 */
#include "platform/linalg/zlinalg.h"

#include <cstddef>

// Fortran entry points of the reference LAPACK and BLAS. Character arguments carry their
// hidden lengths at the end, as gfortran passes them.
extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t transLen);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, const int* lwork, int* info, std::size_t sideLen, std::size_t transLen);
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y,
            const int* incy);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t transaLen,
            std::size_t transbLen);
}

namespace platform::linalg {

// A positive info i means U(i,i) is exactly zero; the factors are complete, but zlDgetrs would
// divide by that zero without checking.
int zlDgetrf(int m, int n, double* a, int lda, int* ipiv) {
    int info = 0;
    dgetrf_(&m, &n, a, &lda, ipiv, &info);
    return info;
}

int zlDgetrs(char trans, int n, int nrhs, const double* a, int lda, const int* ipiv, double* b,
             int ldb) {
    int info = 0;
    // The closing 1 is the hidden length of trans, a single character without a terminator.
    dgetrs_(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
    return info;
}

// With lwork -1 nothing is factorised; the best workspace size is returned in work[0].
int zlDgeqrf(int m, int n, double* a, int lda, double* tau, double* work, int lwork) {
    int info = 0;
    dgeqrf_(&m, &n, a, &lda, tau, work, &lwork, &info);
    return info;
}

int zlDormqr(char side, char trans, int m, int n, int k, const double* a, int lda,
             const double* tau, double* c, int ldc, double* work, int lwork) {
    int info = 0;
    dormqr_(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work, &lwork, &info, 1, 1);
    return info;
}

// A negative stride walks its vector from the far end: n = 3 with incx = -1 starts at x[2].
void zlDaxpy(int n, double alpha, const double* x, int incx, double* y, int incy) {
    daxpy_(&n, &alpha, x, &incx, y, &incy);
}

// With beta zero, c is not read and may be uninitialised.
void zlDgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda,
             const double* b, int ldb, double beta, double* c, int ldc) {
    dgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

}  // namespace platform::linalg

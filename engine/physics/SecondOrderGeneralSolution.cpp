/*
 * Solves the equation by the sign of its discriminant: two real roots, a complex pair or one
 * double root. The constructor finds the roots, SetInitialConditions fits the two constants to a
 * starting value and slope, and the evaluating methods then only read these fields. All of them
 * branch on the stored discriminant, because root1, root2, c1 and c2 mean something different in
 * each case. The fields must therefore change together.
 */
#include "engine/physics/SecondOrderGeneralSolution.h"

#include <cmath>

// The exponentials and the sine and cosine run in extended precision: a stiff spring's roots
// are large and the two exponential terms nearly cancel.
using Extended = long double;

// Requires a nonzero a, since every root is divided by 2a. For a = 1, b = 3, c = 2 the
// discriminant is 1 and the roots are -1 and -2.
CSecondOrderGeneralSolution::CSecondOrderGeneralSolution(float a, float b, float c) {
    discriminant = b * b - 4.0f * a * c;
    const float q = 2.0f * a;
    if (discriminant > 0.0f) {
        const float s = std::sqrt(discriminant);
        root1 = (s - b) / q;
        root2 = (-b - s) / q;
    } else if (discriminant < 0.0f) {
        root1 = -b / q;
        root2 = std::sqrt(-discriminant) / q;
    } else {
        root1 = root2 = -b / q;
    }
}

bool CSecondOrderGeneralSolution::SetInitialConditions(float x0, float u0) {
    if (discriminant > 0.0f) {
        const float gap = root2 - root1;
        // A tiny positive discriminant can round away beside b and leave equal roots, which would
        // divide by zero here.
        if (gap == 0.0f) return false;
        // With roots -1 and -2, x0 = 1 and u0 = 0, gap is -1, c1 is 2 and c2 is -1: the value at 0
        // is 2 - 1 = 1 and the slope -2 + 2 = 0.
        c1 = (root2 * x0 - u0) / gap;
        c2 = (u0 - root1 * x0) / gap;
    } else if (discriminant < 0.0f) {
        c1 = x0;
        c2 = (u0 - root1 * x0) / root2;
    } else {
        c1 = x0;
        c2 = u0 - root1 * x0;
    }
    return true;
}

double CSecondOrderGeneralSolution::Evaluate(float t) const {
    const Extended T = t, r1 = root1, r2 = root2, k1 = c1, k2 = c2;
    if (discriminant > 0.0f) return double(k1 * std::exp(r1 * T) + k2 * std::exp(r2 * T));
    if (discriminant < 0.0f)
        return double(std::exp(r1 * T) * (k1 * std::cos(r2 * T) + k2 * std::sin(r2 * T)));
    return double((k1 + k2 * T) * std::exp(r1 * T));
}

double CSecondOrderGeneralSolution::Derivative(float t) const {
    const Extended T = t, r1 = root1, r2 = root2, k1 = c1, k2 = c2;
    if (discriminant > 0.0f) return double(k1 * r1 * std::exp(r1 * T) + k2 * r2 * std::exp(r2 * T));
    if (discriminant < 0.0f) {
        const Extended cs = std::cos(r2 * T), sn = std::sin(r2 * T);
        return double(std::exp(r1 * T) * (r1 * (k1 * cs + k2 * sn) + r2 * (k2 * cs - k1 * sn)));
    }
    return double(std::exp(r1 * T) * (k1 * r1 + k2 * r1 * T + k2));
}

double CSecondOrderGeneralSolution::SecondDerivative(float t) const {
    const Extended T = t, r1 = root1, r2 = root2, k1 = c1, k2 = c2;
    if (discriminant > 0.0f)
        return double(k1 * r1 * r1 * std::exp(r1 * T) + k2 * r2 * r2 * std::exp(r2 * T));
    if (discriminant < 0.0f) {
        // x' = e^(at) (A cos + B sin) with A = a c1 + b c2 and B = a c2 - b c1; differentiate once more.
        const Extended cs = std::cos(r2 * T), sn = std::sin(r2 * T);
        const Extended A = r1 * k1 + r2 * k2, B = r1 * k2 - r2 * k1;
        return double(std::exp(r1 * T) * (r1 * (A * cs + B * sn) + r2 * (B * cs - A * sn)));
    }
    return double(std::exp(r1 * T) * (k1 * r1 * r1 + k2 * r1 * r1 * T + 2.0L * k2 * r1));
}

double CSecondOrderGeneralSolution::Integral(float t) const {
    const Extended T = t, r1 = root1, r2 = root2, k1 = c1, k2 = c2;
    if (discriminant > 0.0f) return double((k1 / r1) * std::exp(r1 * T) + (k2 / r2) * std::exp(r2 * T));
    if (discriminant < 0.0f) {
        const Extended cs = std::cos(r2 * T), sn = std::sin(r2 * T);
        // The divisor stays positive without damping, where alpha is 0, because beta is nonzero in
        // this branch.
        return double(std::exp(r1 * T) * (k1 * (r1 * cs + r2 * sn) + k2 * (r1 * sn - r2 * cs)) /
                      (r1 * r1 + r2 * r2));
    }
    // The term -k2 / r1 comes from integrating k2 * T * e^(r1 T) by parts.
    return double((1.0L / r1) * std::exp(r1 * T) * (k1 + k2 * T - k2 / r1));
}

/*
 * Checks the closed-form motion of a damped spring, a x'' + b x' + c x = 0, against hand-worked
 * answers and against the equation itself. Building a solution from a, b and c settles the
 * discriminant and the two roots. SetInitialConditions then fits c1 and c2 to a start position and
 * speed, so it has to succeed before the motion is evaluated. One test per sign of the
 * discriminant pins exact numbers, and a table of springs then checks the equation.
 */
#include "engine/physics/SecondOrderGeneralSolution.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Central differences of the solution's own functions must agree with the next column.
void ExpectConsistent(const CSecondOrderGeneralSolution& f, float t, const char* what) {
    // The error of a central difference falls with the square of h, here around 1e-6 times a third
    // derivative, which leaves room in the 1e-3 tolerance for rounding.
    const float h = 1e-3f;
    const double dx = (f.Evaluate(t + h) - f.Evaluate(t - h)) / (2.0 * h);
    const double ddx = (f.Derivative(t + h) - f.Derivative(t - h)) / (2.0 * h);
    const double di = (f.Integral(t + h) - f.Integral(t - h)) / (2.0 * h);
    EXPECT_NEAR(dx, f.Derivative(t), 1e-3) << what << " at " << t;
    EXPECT_NEAR(ddx, f.SecondDerivative(t), 1e-3) << what << " at " << t;
    EXPECT_NEAR(di, f.Evaluate(t), 1e-3) << what << " at " << t;
}

}  // namespace

TEST(SecondOrderGeneralSolutionTest, UndampedOscillatorIsCosine) {
    CSecondOrderGeneralSolution f(1, 0, 1);
    EXPECT_EQ(f.discriminant, -4.0f);
    // With a negative discriminant the roots hold the real and imaginary parts: -b / 2a = 0 and
    // sqrt(4) / 2a = 1.
    EXPECT_EQ(f.root1, 0.0f);
    EXPECT_EQ(f.root2, 1.0f);
    ASSERT_TRUE(f.SetInitialConditions(1, 0));
    for (float t : {0.0f, 0.5f, 1.0f, 2.0f, 3.0f}) {
        EXPECT_NEAR(f.Evaluate(t), std::cos(t), 1e-6) << t;
        EXPECT_NEAR(f.Derivative(t), -std::sin(t), 1e-6) << t;
        EXPECT_NEAR(f.SecondDerivative(t), -std::cos(t), 1e-6) << t;
        EXPECT_NEAR(f.Integral(t), std::sin(t), 1e-6) << t;
    }
}

TEST(SecondOrderGeneralSolutionTest, OverdampedRootsAndConstants) {
    CSecondOrderGeneralSolution f(1, 3, 2);
    EXPECT_EQ(f.discriminant, 1.0f);
    EXPECT_EQ(f.root1, -1.0f);
    EXPECT_EQ(f.root2, -2.0f);
    ASSERT_TRUE(f.SetInitialConditions(1, 0));
    // x(0) = c1 + c2 = 1 and x'(0) = -c1 - 2 c2 = 0 give c1 = 2 and c2 = -1.
    EXPECT_EQ(f.c1, 2.0f);
    EXPECT_EQ(f.c2, -1.0f);
    EXPECT_NEAR(f.Evaluate(0), 1.0, 1e-12);
    EXPECT_NEAR(f.Derivative(0), 0.0, 1e-12);
    EXPECT_NEAR(f.Evaluate(1), 2 * std::exp(-1.0) - std::exp(-2.0), 1e-7);
}

TEST(SecondOrderGeneralSolutionTest, CriticalDampingRepeatedRoot) {
    CSecondOrderGeneralSolution f(1, 2, 1);
    EXPECT_EQ(f.discriminant, 0.0f);
    EXPECT_EQ(f.root1, -1.0f);
    EXPECT_EQ(f.root2, -1.0f);
    ASSERT_TRUE(f.SetInitialConditions(1, 0));
    EXPECT_EQ(f.c1, 1.0f);
    // The repeated root gives (c1 + c2 t) e^-t; a zero start speed needs c2 = c1, so x(2) is 3
    // e^-2.
    EXPECT_EQ(f.c2, 1.0f);
    EXPECT_NEAR(f.Evaluate(2), 3 * std::exp(-2.0), 1e-7);
}

TEST(SecondOrderGeneralSolutionTest, EveryCaseSatisfiesItsOwnDerivatives) {
    struct Case {
        const char* name;
        float a, b, c, x0, u0;
    };
    const Case cases[] = {
        {"overdamped", 1, 3, 2, 1, 0},
        {"underdamped", 2, 1, 5, 0.3f, -1.5f},
        {"critical", 1, 2, 1, 1, 0},
        {"critical, moving", 1, 4, 4, -0.5f, 2},
        {"stiff wheel spring", 20, 400, 40000, 0.1f, 0.5f},
    };
    for (const Case& k : cases) {
        CSecondOrderGeneralSolution f(k.a, k.b, k.c);
        ASSERT_TRUE(f.SetInitialConditions(k.x0, k.u0)) << k.name;
        EXPECT_NEAR(f.Evaluate(0), k.x0, 1e-6) << k.name;
        EXPECT_NEAR(f.Derivative(0), k.u0, 1e-5) << k.name;
        // a x'' + b x' + c x = 0 everywhere.
        for (float t : {0.0f, 0.01f, 0.033f, 0.1f}) {
            const double residual = k.a * f.SecondDerivative(t) + k.b * f.Derivative(t) + k.c * f.Evaluate(t);
            // The tolerance grows with c because the terms do: for c = 40000 a position of 0.1
            // alone contributes 4000, and about 40 is allowed.
            EXPECT_NEAR(residual, 0.0, 1e-3 * (k.c + 1)) << k.name << " at " << t;
        }
        if (k.c < 100) ExpectConsistent(f, 0.7f, k.name);
    }
}

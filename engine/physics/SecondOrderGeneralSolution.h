// Closed-form solution of a x'' + b x' + c x = 0. The wheel suspension fits one to the present
// extension and speed every step and reads the end state from it, which keeps stiff springs
// stable at the tick length without sub-stepping.
#pragma once

// A real function of one real variable.
class CSingleVariableFunction {
public:
    virtual ~CSingleVariableFunction() = default;
    virtual double Evaluate(float t) const = 0;
    virtual double Derivative(float t) const = 0;
    virtual double SecondDerivative(float t) const = 0;
    // An antiderivative, without constant.
    virtual double Integral(float t) const = 0;
};

class CSecondOrderGeneralSolution : public CSingleVariableFunction {
public:
    // Discriminant and roots; the constants stay 0 until SetInitialConditions.
    CSecondOrderGeneralSolution(float a, float b, float c);

    // Fits c1 and c2 to x(0) = x0 and x'(0) = u0. False, changing nothing, when two real roots
    // coincide exactly.
    bool SetInitialConditions(float x0, float u0);

    double Evaluate(float t) const override;
    double Derivative(float t) const override;
    double SecondDerivative(float t) const override;
    // Divides by a root: undefined when a root is 0.
    double Integral(float t) const override;

    float discriminant = 0.0f;
    float root1 = 0.0f;  // alpha, the real part, when the discriminant is negative
    float root2 = 0.0f;  // beta, the imaginary part, when the discriminant is negative
    float c1 = 0.0f;
    float c2 = 0.0f;
};

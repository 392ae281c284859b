/* The grammar of the scene language (bison, LALR(1)). Every action builds what
   its rule describes as soon as the rule is complete: there is no syntax tree. */

%code top {
// The parser's state and value stacks hold 500 entries and never grow; a scene
// nested deeper is "yacc stack overflow".
#define YYINITDEPTH 500
#define YYMAXDEPTH 500
}

%code requires {
#include "scene/scanner.h"
}

%code {
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "geom/aggregates/csg.h"
#include "geom/aggregates/grid.h"
#include "geom/aggregates/instance.h"
#include "geom/aggregates/list.h"
#include "geom/prims/blob.h"
#include "geom/prims/box.h"
#include "geom/prims/cone.h"
#include "geom/prims/cylinder.h"
#include "geom/prims/disc.h"
#include "geom/prims/heightfield.h"
#include "geom/prims/plane.h"
#include "geom/prims/polygon.h"
#include "geom/prims/sphere.h"
#include "geom/prims/torus.h"
#include "geom/prims/triangle.h"
#include "render/memory.h"
#include "render/messages.h"
#include "render/settings.h"
#include "scene/build.h"
#include "scene/expr.h"
#include "scene/input.h"
#include "shade/atmosphere.h"
#include "shade/light.h"
#include "shade/shade.h"
#include "shade/surface.h"
#include "texture/image.h"
#include "texture/procedural.h"
#include "texture/texture.h"

// The stacks grow element by element: the semantic value has a copy of its own.
#define YYCOPY(Dst, Src, Count) std::copy_n((Src), (Count), (Dst))

namespace {

int scenelex() {
    int code = NextToken();
    scenelval = TokenValue;
    return code;
}

// The syntax error report on a terminal, after the first line: the line where
// reading stopped with a marker under the token, the token, and what the
// grammar would have taken there.
void ShowSyntaxContext(const TokenContext& where, const std::string& found,
                       const std::vector<std::string>& expected);

void sceneerror(const char* message) {
    // The parser's own word for a full stack.
    if (std::strcmp(message, "memory exhausted") == 0) message = "yacc stack overflow";
    ParseError(message);
}

Vector ToVector(const Triple& t) { return Vector(t.x, t.y, t.z); }
Color ToColor(const Triple& t) { return Color(t.x, t.y, t.z); }

// A number a statement stores must be finite: a NaN or infinity would give a
// silently wrong picture. `what` names it in the message.
double Finite(double v, const char* what) {
    if (!std::isfinite(v)) ReportError("%s is not a finite number.\n", what);
    return v;
}
Triple Finite(const Triple& t, const char* what) {
    Finite(t.x, what);
    Finite(t.y, what);
    Finite(t.z, what);
    return t;
}

// A number written as an expression is needed at once, so it may not change with
// time.
double ValueNow(Expr* e) {
    if (e->timevar) ReportFatal("Illegal expression use.\n");
    double v = ExprValue(e);
    ExprFree(e);
    return v;
}

// Truncation toward zero, held inside the range of int (NaN gives 0), so that no
// written number can make the conversion undefined.
int ToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// The surface a run of properties is written into; none between surface statements.
Surface* WorkingSurface = nullptr;
// Whether the surface specification just read made a surface of its own (a run of
// properties) rather than naming a shared one: a surface statement then names
// that surface itself instead of copying it.
bool SurfaceIsNew = false;

// The surface being assembled, made with the creation defaults when the
// statement names no surface to start from.
Surface* Working() {
    if (WorkingSurface == nullptr) WorkingSurface = SurfaceCreate();
    return WorkingSurface;
}

// The current surface, or the default one when none is set.
Surface* CurrentOrDefault() {
    Surface* s = CurrentSurface();
    return s != nullptr ? s : &DefaultSurface;
}

// Lists a light made by a builder (nothing when the builder rejected its
// arguments); noshadow clears its shadow flag.
void AddLight(void* data, const LightMethods* methods, const Triple& color, int noshadow) {
    Light* light = LightCreate(data, methods, ToColor(color));
    if (light == nullptr) return;
    if (noshadow) light->shadow = 0;
    LightAdd(light);
}

// The image texture being assembled from its options; none between textures.
ImageTexture* PendingImage = nullptr;
// The effects of the atmosphere statement being read, the most recent first.
AtmosEffect* PendingEffects = nullptr;

void PushEffect(const void* data, const AtmosMethods* methods) {
    AtmosEffect* e = AtmosEffectCreate(data, methods);
    e->next = PendingEffects;
    PendingEffects = e;
}

// A cone whose radii differ by less than 1e-5 is built as a cylinder of the first
// radius.
SceneObject* BuildCone(Surface* surface, double r1, Vector base, double r2, Vector apex) {
    if (std::fabs(r1 - r2) < 1e-5)
        return BuildPrimitive(CylinderCreate(r1, base, apex), CylinderMethods(), surface);
    return BuildPrimitive(ConeCreate(r1, base, r2, apex), ConeMethods(), surface);
}

// A triangle of either smooth form (with or without vertex pairs); the flip
// option turns its normals over.
SceneObject* BuildSmoothTriangle(Surface* surface, const Triple p[3], const Triple n[3],
                                 const UVPair* pairs) {
    Vector nrm[3] = {ToVector(n[0]), ToVector(n[1]), ToVector(n[2])};
    UV uv[3];
    if (pairs)
        for (int i = 0; i < 3; i++) uv[i] = UV{pairs[i].u, pairs[i].v};
    return BuildPrimitive(
        TriangleCreate(1, ToVector(p[0]), ToVector(p[1]), ToVector(p[2]), &nrm[0], &nrm[1],
                       &nrm[2], pairs ? &uv[0] : nullptr, pairs ? &uv[1] : nullptr,
                       pairs ? &uv[2] : nullptr, gSettings.flipTriangles),
        TriangleMethods(), surface);
}

Expr* Binary(Expr* a, ExprFn fn, Expr* b) { return ExprCall({a, b}, fn, 0); }

Expr* Call(char* name, std::initializer_list<Expr*> args) {
    Expr* e = ExprCallNamed(name, args);
    std::free(name);
    return e;
}

}  // namespace
}

%define api.prefix {scene}
%define api.token.prefix {TOK_}
%define api.value.type {union SemanticValue}
/* Syntax errors are reported by yyreport_syntax_error (below). The look-ahead
   check makes the list of expected tokens exact; its own stack is as large as
   the parser's, so that it never allocates (an error ends the run from inside
   the parse). */
%define parse.error custom
%define parse.lac full
%define parse.lac.es-capacity-initial {500}
%expect 0

%token <number> NUMBER
%token <text> IDENT PATH

/* Objects, transformations, define and print */
%token BLOB BOX CONE CYLINDER DIFFERENCE DISC END GRID HEIGHTFIELD INTERSECT LIST NAME
%token OBJECT PLANE POLY SPHERE TORUS TRIANGLE TRIANGLEUV UNION
%token ROTATE SCALE TRANSFORM TRANSLATE
%token DEFINE PRINT
/* Surfaces */
%token SURFACE APPLYSURF CURSURF AMBIENT DIFFUSE SPECULAR SPECPOW BODY EXTINCT REFLECT
%token TRANSP INDEX TRANSLU NOSHADOW
/* Textures and mappings */
%token TEXTURE CHECKER BLOTCH BUMP MARBLE FBM FBMBUMP WOOD GLOSS CLOUD SKY STRIPE WINDY
%token MOUNT IMAGE COMPONENT TILE TEXTSURF RANGE SMOOTH MAP UV SPHERICAL CYLINDRICAL PLANAR
/* Lights and the atmosphere */
%token LIGHT POINT DIRECTIONAL EXTENDED SPOT AREA
%token ATMOSPHERE FOG FOGDECK MIST
/* View and render settings */
%token EYEP LOOKP UP FOV APERTURE FOCALDIST EYESEP SCREEN WINDOW CROP SAMPLE JITTER
%token NOJITTER FILTER GAUSS CONTRAST CUTOFF MAXDEPTH BACKGROUND SHADOWTRANSP REPORT
%token VERBOSE QUIET OUTFILE FRAMES STARTTIME SHUTTER FRAMELENGTH

%type <number> num
%type <integer> int
%type <triple> vec color
%type <uv> uv
%type <object> primitive
%type <expr> anum expr
%type <text> file
%type <object> object core csg instance grid
%type <integer> csg_op
%type <surface> osurf
%type <surface> surf
%type <triple> lcolor
%type <integer> opt_noshadow
%type <texture> texture_kind
%type <pointer> mapping opt_mapping
%type <text> opt_file
%type <integer> image_component
%type <object> heightfield blob

%left '+' '-'
%left '*' '/' '%'
%precedence UNARY
%right '^'

%%

scene
    : %empty
    | scene statement
    ;

statement
    : item
    | DEFINE IDENT anum {
          SymbolDefine($2, SYM_FLOAT, $3, nullptr, $3->timevar, 0);
          std::free($2);
      }
    | PRINT num { std::fprintf(stderr, "%f\n", $2); }
    | setting
    | light
    | atmosphere
    ;

/* What may stand both at the top level and in the body of an aggregate. */
item
    : object { PlaceObject($1); }
    | NAME IDENT object { NameObject($2, $3); }
    | SURFACE IDENT {
          Surface* s = SurfaceCreate();
          s->name = CopyString($2);
          std::free($2);
          SurfaceAdd(s);
      }
    | SURFACE IDENT surf {
          Surface* s = SurfaceIsNew ? $3 : SurfaceCopy($3);
          s->name = CopyString($2);
          std::free($2);
          SurfaceAdd(s);
      }
    | APPLYSURF surf { SetCurrentSurface($2); }
    ;

body
    : %empty
    | body item
    ;

/* Objects */

object
    : core transforms { TakeTransforms($1); } textures {
          TakeTextures($1);
          $$ = $1;
      }
    ;

core
    : SPHERE osurf num vec {
          $$ = BuildPrimitive(SphereCreate($3, ToVector($4)), SphereMethods(), $2);
      }
    | primitive
    | LIST { $<object>$ = BeginAggregate(ListCreate(), ListMethods()); } body END {
          $$ = EndAggregate($<object>2);
      }
    | csg
    | instance
    | grid
    | heightfield
    | blob
    ;

/* CSG: two operands combined; the shadow test needs to know the scene has one. */
csg
    : csg_op {
          gSettings.csgPresent = true;
          $<object>$ = BeginAggregate(CsgCreate($1), CsgMethods());
      } body END {
          $$ = EndAggregate($<object>2);
      }
    ;

csg_op
    : UNION { $$ = CSG_UNION; }
    | INTERSECT { $$ = CSG_INTERSECTION; }
    | DIFFERENCE { $$ = CSG_DIFFERENCE; }
    ;

/* Another placement of a named object, with a surface of its own or the current
   one. Instances are not registered as a used type. */
instance
    : OBJECT IDENT { $$ = BuildInstance($2, CurrentSurface()); }
    | OBJECT surf IDENT { $$ = BuildInstance($3, $2); }
    ;

/* Height fields and blobs. A height field written without a surface has none,
   whatever surface is current. A blob's elements are five numbers each:
   strength, radius, centre. */

heightfield
    : HEIGHTFIELD surf file {
          $$ = BuildPrimitive(HeightFieldCreate($3), HeightFieldMethods(), $2);
          std::free($3);
      }
    | HEIGHTFIELD file {
          $$ = BuildPrimitive(HeightFieldCreate($2), HeightFieldMethods(), nullptr);
          std::free($2);
      }
    ;

blob
    : BLOB osurf num blob_elements { $$ = BuildBlob($3, $2); }
    ;

blob_elements
    : %empty
    | blob_elements num num num num num { AddPendingBall($2, $3, Vector($4, $5, $6)); }
    ;

/* A grid of voxels over its children, with the voxel counts along x, y and z. */
grid
    : GRID int int int { $<object>$ = BeginAggregate(GridCreate($2, $3, $4), GridMethods()); }
      body END { $$ = EndAggregate($<object>5); }
    ;

/* The primitives other than the sphere, in the order of their builders'
   arguments. Every triangle and polygon gets the flip option. */

primitive
    : BOX osurf vec vec {
          $$ = BuildPrimitive(BoxCreate(ToVector($3), ToVector($4)), BoxMethods(), $2);
      }
    | PLANE osurf vec vec {
          $$ = BuildPrimitive(PlaneCreate(ToVector($3), ToVector($4)), PlaneMethods(), $2);
      }
    | DISC osurf num vec vec {
          Vector normal = ToVector($5);
          $$ = BuildPrimitive(DiscCreate($3, ToVector($4), normal), DiscMethods(), $2);
      }
    | CYLINDER osurf num vec vec {
          $$ = BuildPrimitive(CylinderCreate($3, ToVector($4), ToVector($5)), CylinderMethods(),
                              $2);
      }
    | CONE osurf num vec num vec { $$ = BuildCone($2, $3, ToVector($4), $5, ToVector($6)); }
    | TORUS osurf num num vec vec {
          $$ = BuildPrimitive(TorusCreate($3, $4, ToVector($5), ToVector($6)), TorusMethods(),
                              $2);
      }
    | TRIANGLE osurf vec vec vec {
          $$ = BuildPrimitive(TriangleCreate(0, ToVector($3), ToVector($4), ToVector($5),
                                             nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, gSettings.flipTriangles),
                              TriangleMethods(), $2);
      }
    | TRIANGLE osurf vec vec vec vec vec vec {
          const Triple p[3] = {$3, $5, $7}, n[3] = {$4, $6, $8};
          $$ = BuildSmoothTriangle($2, p, n, nullptr);
      }
    | TRIANGLEUV osurf vec vec uv vec vec uv vec vec uv {
          const Triple p[3] = {$3, $6, $9}, n[3] = {$4, $7, $10};
          const UVPair pairs[3] = {$5, $8, $11};
          $$ = BuildSmoothTriangle($2, p, n, pairs);
      }
    | POLY osurf poly_vertices {
          $$ = BuildPrimitive(PolygonCreate(PendingVertices.data(),
                                            static_cast<int>(PendingVertices.size()),
                                            gSettings.flipTriangles),
                              PolygonMethods(), $2);
          PendingVertices.clear();
      }
    ;

/* A polygon's vertices, collected in the order written. */
poly_vertices
    : %empty { PendingVertices.clear(); }
    | poly_vertices vec { PendingVertices.push_back(ToVector($2)); }
    ;

/* Textures and mappings. After an object's own transformations come its
   textures, each with transformations of its own. */

textures
    : %empty { StartTextures(); }
    | textures TEXTURE texture_kind transforms { AttachTexture($3); }
    ;

texture_kind
    : CHECKER surf { $$ = MakeTexture(CheckerCreate($2), CheckerMethods()); }
    | BLOTCH num surf { $$ = MakeTexture(BlotchCreate($2, $3), BlotchMethods()); }
    | BUMP num { $$ = MakeTexture(BumpCreate($2), BumpMethods()); }
    | MARBLE opt_file {
          $$ = MakeTexture(MarbleCreate($2), MarbleMethods());
          std::free($2);
      }
    | FBM num num num num int num opt_file {
          $$ = MakeTexture(FbmCreate($2, $3, $4, $5, $6, $7, $8), FbmMethods());
          std::free($8);
      }
    | FBMBUMP num num num num int {
          $$ = MakeTexture(FbmBumpCreate($2, $3, $4, $5, $6), FbmBumpMethods());
      }
    | WOOD { $$ = TextureCreate(WoodCreate(), WoodMethods()); }
    | GLOSS num { $$ = MakeTexture(GlossCreate($2), GlossMethods()); }
    | CLOUD num num num int num num num {
          $$ = MakeTexture(CloudCreate($2, $3, $4, $5, $6, $7, $8), CloudMethods());
      }
    | SKY num num num int num num {
          $$ = MakeTexture(SkyCreate($2, $3, $4, $5, $6, $7), SkyMethods());
      }
    | STRIPE surf num num opt_mapping {
          $$ = MakeTexture(StripeCreate($2, $3, $4, static_cast<Mapping*>($5)), StripeMethods());
      }
    | WINDY num num num num int num num num {
          $$ = MakeTexture(WindyCreate($2, $3, $4, $5, $6, $7, $8, $9), WindyMethods());
      }
    | MOUNT file num num {
          $$ = MakeTexture(MountCreate($2, $3, $4), MountMethods());
          std::free($2);
      }
    | image_texture { $$ = TextureCreate(PendingImage, ImageMethods()); PendingImage = nullptr; }
    ;

/* An image texture: the file, then options in any order, each applied as it is
   read. */
image_texture
    : IMAGE file {
          PendingImage = ImageTextureCreate($2);
          std::free($2);
      } image_options { ImageTextureCheck(PendingImage); }
    ;

image_options
    : %empty
    | image_options image_option
    ;

image_option
    : COMPONENT image_component { ImageComponentSet(PendingImage, $2); }
    | TILE num num {
          PendingImage->tileu = Finite($2, "Image tile");
          PendingImage->tilev = Finite($3, "Image tile");
      }
    | TEXTSURF surf { PendingImage->textsurf = $2; }
    | RANGE num num {
          PendingImage->hi = Finite($2, "Image range");
          PendingImage->lo = Finite($3, "Image range");
      }
    | SMOOTH { PendingImage->smooth = true; }
    | mapping { PendingImage->mapping = static_cast<Mapping*>($1); }
    ;

image_component
    : AMBIENT { $$ = IMAGE_AMBIENT; }
    | DIFFUSE { $$ = IMAGE_DIFFUSE; }
    | SPECULAR { $$ = IMAGE_SPECULAR; }
    | BODY { $$ = IMAGE_BODY; }
    | REFLECT { $$ = IMAGE_REFLECT; }
    | TRANSP { $$ = IMAGE_TRANSP; }
    | SPECPOW { $$ = IMAGE_SPECPOW; }
    | BUMP { $$ = IMAGE_BUMP; }
    | INDEX { $$ = IMAGE_INDEX; }
    ;

opt_file
    : %empty { $$ = nullptr; }
    | file
    ;

/* A stripe without a mapping uses the primitive's own (u, v). */
opt_mapping
    : %empty { $$ = UVMappingCreate(); }
    | mapping
    ;

mapping
    : MAP UV { $$ = UVMappingCreate(); }
    | MAP SPHERICAL { $$ = SphericalMappingCreate(nullptr, nullptr, nullptr); }
    | MAP SPHERICAL vec vec vec {
          Vector c = ToVector($3), up = ToVector($4), ref = ToVector($5);
          $$ = SphericalMappingCreate(&c, &up, &ref);
      }
    | MAP CYLINDRICAL { $$ = CylindricalMappingCreate(nullptr, nullptr, nullptr); }
    | MAP CYLINDRICAL vec vec vec {
          Vector c = ToVector($3), up = ToVector($4), ref = ToVector($5);
          $$ = CylindricalMappingCreate(&c, &up, &ref);
      }
    | MAP PLANAR { $$ = PlanarMappingCreate(nullptr, nullptr, nullptr); }
    | MAP PLANAR vec vec vec {
          Vector c = ToVector($3), second = ToVector($4), third = ToVector($5);
          $$ = PlanarMappingCreate(&c, &second, &third);
      }
    ;

/* The surface an object takes when it names none: the current one. */
osurf
    : %empty { $$ = CurrentSurface(); }
    | surf
    ;

/* Surface specifications. A name or cursurf alone is the surface itself, shared;
   followed by properties it is copied first; properties alone start from the
   creation defaults. */

surf
    : IDENT {
          $$ = SurfaceLookup($1);
          SurfaceIsNew = false;
          std::free($1);
      }
    | IDENT {
          WorkingSurface = SurfaceCopy(SurfaceLookup($1));
          std::free($1);
      } surf_props {
          $$ = WorkingSurface;
          SurfaceIsNew = true;
          WorkingSurface = nullptr;
      }
    | CURSURF {
          $$ = CurrentOrDefault();
          SurfaceIsNew = false;
      }
    | CURSURF { WorkingSurface = SurfaceCopy(CurrentOrDefault()); } surf_props {
          $$ = WorkingSurface;
          SurfaceIsNew = true;
          WorkingSurface = nullptr;
      }
    | surf_props {
          $$ = WorkingSurface;
          SurfaceIsNew = true;
          WorkingSurface = nullptr;
      }
    ;

surf_props
    : surf_prop
    | surf_props surf_prop
    ;

surf_prop
    : AMBIENT color { Working()->ambient = ToColor(Finite($2, "Surface ambient")); }
    | DIFFUSE color { Working()->diffuse = ToColor(Finite($2, "Surface diffuse")); }
    | SPECULAR color { Working()->specular = ToColor(Finite($2, "Surface specular")); }
    | BODY color { Working()->body = ToColor(Finite($2, "Surface body")); }
    | SPECPOW num { Working()->specpow = Finite($2, "Surface specpow"); }
    | REFLECT num { Working()->reflect = Finite($2, "Surface reflect"); }
    | TRANSP num { Working()->transp = Finite($2, "Surface transp"); }
    | INDEX num { Working()->index = Finite($2, "Surface index"); }
    | EXTINCT num { Working()->extinct = Finite($2, "Surface extinct"); }
    | TRANSLU num color num {
          Surface* s = Working();
          s->translu = Finite($2, "Surface translu");
          s->translucentColor = ToColor(Finite($3, "Surface translu"));
          s->translucentSpecpow = Finite($4, "Surface translu");
      }
    | NOSHADOW { Working()->noshadow = 1; }
    ;

/* Lights. The colour is one number (grey) or three. */

light
    : LIGHT lcolor AMBIENT { gSettings.ambient = ToColor(Finite($2, "Ambient light")); }
    | LIGHT lcolor POINT vec opt_noshadow {
          AddLight(PointLightCreate(ToVector($4)), PointLightMethods(), $2, $5);
      }
    | LIGHT lcolor DIRECTIONAL vec opt_noshadow {
          AddLight(DirectionalLightCreate(ToVector($4)), DirectionalLightMethods(), $2, $5);
      }
    | LIGHT lcolor EXTENDED num vec opt_noshadow {
          AddLight(ExtendedLightCreate($4, ToVector($5)), ExtendedLightMethods(), $2, $6);
      }
    | LIGHT lcolor SPOT vec vec num opt_noshadow {
          AddLight(SpotLightCreate(ToVector($4), ToVector($5), $6, 0, 0), SpotLightMethods(),
                   $2, $7);
      }
    | LIGHT lcolor SPOT vec vec num num num opt_noshadow {
          AddLight(SpotLightCreate(ToVector($4), ToVector($5), $6, $7, $8), SpotLightMethods(),
                   $2, $9);
      }
    | LIGHT lcolor AREA vec vec int vec int opt_noshadow {
          AreaLightCreate(ToColor($2), ToVector($4), ToVector($5), $6, ToVector($7), $8,
                          $9 ? 0 : 1);
      }
    ;

lcolor
    : num { $$ = Triple{$1, $1, $1}; }
    | color
    ;

opt_noshadow
    : %empty { $$ = 0; }
    | NOSHADOW { $$ = 1; }
    ;

/* The atmosphere: the effects written replace those of any earlier statement,
   and are applied in the reverse of the order written. The index of the space
   around all objects is taken as an integer. */

atmosphere
    : ATMOSPHERE atmosphere_index effects {
          AtmosList = PendingEffects;
          PendingEffects = nullptr;
      }
    ;

atmosphere_index
    : %empty
    | int {
          if ($1 <= 0) ReportFatal("Index of refraction must be positive.\n");
          worldIndex = $1;
      }
    ;

effects
    : effect
    | effects effect
    ;

effect
    : FOG color color { PushEffect(FogCreate(ToColor($2), ToColor($3)), FogMethods()); }
    | MIST color color num num {
          PushEffect(MistCreate(ToColor($2), ToColor($3), $4, $5), MistMethods());
      }
    | FOGDECK num num vec num int color color {
          PushEffect(FogDeckCreate($2, $3, ToVector($4), $5, $6, ToColor($7), ToColor($8)),
                     FogDeckMethods());
      }
    ;

/* Transformations */

transforms
    : %empty { StartTransforms(); }
    | transforms transform
    ;

transform
    : SCALE anum anum anum {
          Expr* p[] = {$2, $3, $4};
          AppendTransform(TfScale(), p, 3);
      }
    | TRANSLATE anum anum anum {
          Expr* p[] = {$2, $3, $4};
          AppendTransform(TfTranslate(), p, 3);
      }
    | ROTATE anum anum anum anum {
          Expr* p[] = {$2, $3, $4, $5};
          AppendTransform(TfRotate(), p, 4);
      }
    | TRANSFORM anum anum anum anum anum anum anum anum anum {
          Expr* p[] = {$2, $3, $4, $5, $6, $7, $8, $9, $10};
          AppendTransform(TfGeneral(), p, 9);
      }
    | TRANSFORM anum anum anum anum anum anum anum anum anum anum anum anum {
          Expr* p[] = {$2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13};
          AppendTransform(TfGeneral(), p, 12);
      }
    ;

/* View and render settings. Where the command line gave the option, the
   statement leaves the field as the option set it. */

setting
    : EYEP vec transforms { gSettings.eyep = ToVector($2); }
    | LOOKP vec { gSettings.lookp = ToVector($2); }
    | UP vec { gSettings.up = ToVector($2); }
    | FOV num {
          gSettings.hfov = $2;
          gSettings.vfov = NO_VALUE;
      }
    | FOV num num {
          gSettings.hfov = $2;
          gSettings.vfov = $3;
      }
    | APERTURE num { gSettings.aperture = $2; }
    | FOCALDIST num { gSettings.focalDist = $2; }
    | EYESEP num { if (!gSettings.given.eyeSep) gSettings.eyeSep = $2; }
    | SCREEN int int {
          if (!gSettings.given.resolution) {
              // Below 1 is no resolution (and -1 would read as unset).
              if ($2 < 1 || $3 < 1) ReportFatal("Invalid window specification.\n");
              gSettings.xres = $2;
              gSettings.yres = $3;
          }
      }
    | WINDOW int int int int {
          if (!gSettings.given.window) {
              gSettings.winXMin = $2;
              gSettings.winXMax = $3;
              gSettings.winYMin = $4;
              gSettings.winYMax = $5;
              gSettings.given.window = true;
          }
      }
    | CROP num num num num {
          if (!gSettings.given.crop) {
              gSettings.cropLeft = $2;
              gSettings.cropRight = $3;
              gSettings.cropBottom = $4;
              gSettings.cropTop = $5;
          }
      }
    | SAMPLE int sample_jitter { if (!gSettings.given.samples) gSettings.samples = $2; }
    | FILTER BOX { gSettings.gaussian = false; } filter_width
    | FILTER GAUSS { gSettings.gaussian = true; } filter_width
    | CONTRAST num num num {
          Finite(Triple{$2, $3, $4}, "Contrast");
          if (!gSettings.given.contrast) gSettings.contrast = Color($2, $3, $4);
      }
    | CUTOFF num {
          Finite($2, "Cutoff");
          if (!gSettings.given.cutoff) gSettings.cutoff = Color($2, $2, $2);
      }
    | CUTOFF color {
          Finite($2, "Cutoff");
          if (!gSettings.given.cutoff) gSettings.cutoff = ToColor($2);
      }
    | MAXDEPTH int { if (!gSettings.given.depth) gSettings.maxDepth = $2; }
    | BACKGROUND color { gSettings.background = ToColor(Finite($2, "Background")); }
    | SHADOWTRANSP { gSettings.shadowOpacity = !gSettings.shadowOpacity; }
    | REPORT report_verbose report_quiet report_freq report_file
    | OUTFILE file {
          if (gSettings.outputFile) {
              ReportMessage(MSG_WARNING, "Ignoring output file name \"%s\".\n", $2);
          } else {
              gSettings.outputFile = $2;
          }
          std::free($2);
      }
    | FRAMES int { if (!gSettings.given.frames) gSettings.frames = $2; }
    | STARTTIME num { gSettings.startTime = Finite($2, "Starttime"); }
    | SHUTTER num { gSettings.shutter = Finite($2, "Shutter"); }
    | FRAMELENGTH num { gSettings.frameLength = Finite($2, "Framelength"); }
    ;

sample_jitter
    : %empty
    | JITTER { if (!gSettings.given.jitter) gSettings.jitter = true; }
    | NOJITTER { if (!gSettings.given.jitter) gSettings.jitter = false; }
    ;

filter_width
    : %empty
    | num { gSettings.filterWidth = Finite($1, "Filter width"); }
    ;

report_verbose
    : %empty
    | VERBOSE { gSettings.verbose = true; }
    ;

report_quiet
    : %empty
    | QUIET { gSettings.quiet = true; SetMessageQuiet(true); }
    ;

report_freq
    : %empty
    | int { if (!gSettings.given.reportFreq) gSettings.reportFreq = $1; }
    ;

report_file
    : %empty
    | file {
          if (!gSettings.statsFile) gSettings.statsFile = $1;
          std::free($1);
      }
    ;

/* Numbers. Outside parentheses only signed numbers may be written; an expression
   in a plain number's place is evaluated at once. */

num
    : NUMBER
    | '-' NUMBER { $$ = -$2; }
    | '+' NUMBER { $$ = $2; }
    | '(' expr ')' { $$ = ValueNow($2); }
    ;

int
    : num { $$ = ToInt($1); }
    ;

vec
    : num num num { $$ = Triple{$1, $2, $3}; }
    ;

color
    : num num num { $$ = Triple{$1, $2, $3}; }
    ;

uv
    : num num { $$ = UVPair{$1, $2}; }
    ;

/* A number that may vary with time (transformation parameters, define). */
anum
    : NUMBER { $$ = ExprConstant($1); }
    | '-' NUMBER { $$ = ExprConstant(-$2); }
    | '+' NUMBER { $$ = ExprConstant($2); }
    | '(' expr ')' { $$ = $2; }
    ;

file
    : IDENT
    | PATH
    ;

expr
    : expr '+' expr { $$ = Binary($1, ExprAdd, $3); }
    | expr '-' expr { $$ = Binary($1, ExprSubtract, $3); }
    | expr '*' expr { $$ = Binary($1, ExprMultiply, $3); }
    | expr '/' expr { $$ = Binary($1, ExprDivide, $3); }
    | expr '%' expr { $$ = Binary($1, ExprRemainder, $3); }
    | expr '^' expr { $$ = Binary($1, ExprPower, $3); }
    | '-' expr %prec UNARY { $$ = ExprCall({$2}, ExprNegate, 0); }
    | '+' expr %prec UNARY { $$ = $2; }
    | '(' expr ')' { $$ = $2; }
    | NUMBER { $$ = ExprConstant($1); }
    | IDENT {
          $$ = SymbolFloat($1);
          std::free($1);
      }
    | IDENT '(' expr ')' { $$ = Call($1, {$3}); }
    | IDENT '(' expr ',' expr ')' { $$ = Call($1, {$3, $5}); }
    | IDENT '(' expr ',' expr ',' expr ')' { $$ = Call($1, {$3, $5, $7}); }
    | IDENT '(' expr ',' expr ',' expr ',' expr ')' { $$ = Call($1, {$3, $5, $7, $9}); }
    | IDENT '(' expr ',' expr ',' expr ',' expr ',' expr ')' {
          $$ = Call($1, {$3, $5, $7, $9, $11});
      }
    ;

%%

int ParseScene() { return sceneparse(); }

namespace {

// "prog: Error: file: line N: " and the message, with a newline added when it
// has none.
void PrintParseError(const char* message) {
    std::fprintf(stderr, "%s: Error: %s: line %d: ", gSettings.progName.c_str(),
                 PrintableName(InputFileName).c_str(), InputLine);
    std::fputs(message, stderr);
    size_t n = std::strlen(message);
    if (n == 0 || message[n - 1] != '\n') std::fputc('\n', stderr);
}

// How a kind of token reads in the report: keywords as written, single
// characters quoted.
std::string TokenKindText(yysymbol_kind_t kind) {
    switch (kind) {
        case YYSYMBOL_YYEOF: return "the end of the input";
        case YYSYMBOL_YYUNDEF: return "a character that is no token";
        case YYSYMBOL_NUMBER: return "a number";
        case YYSYMBOL_IDENT: return "a name";
        case YYSYMBOL_PATH: return "a file name";
        default: break;
    }
    std::string name = yysymbol_name(kind);
    if (name.size() >= 3 && name.front() == '\'') return "\"" + name.substr(1, name.size() - 2) + "\"";
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "\"" + name + "\"";
}

// Text from the input made safe for a terminal: control characters (other
// than tabs) and bytes that are not text show as '?'.
// Characters of several bytes (UTF-8) pass when they are whole and not one of
// the second set of control characters (U+0080 to U+009F, which some terminals
// obey); any other byte from 0x80 on, a character cut short included, is a '?'.
std::string Printable(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        if (u < 0x80) {
            shown += (u < 0x20 && u != '\t') || u == 0x7f ? '?' : static_cast<char>(u);
            i++;
            continue;
        }
        const size_t n = u >= 0xc2 && u <= 0xdf ? 2 : u >= 0xe0 && u <= 0xef ? 3
                         : u >= 0xf0 && u <= 0xf4 ? 4 : 0;
        bool whole = n > 0 && i + n <= text.size();
        for (size_t k = 1; whole && k < n; k++)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (!whole) {
            shown += '?';
            i++;
        } else if (u == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            shown += '?';
            i += n;
        } else {
            shown.append(text, i, n);
            i += n;
        }
    }
    return shown;
}

}  // namespace

// Reports a syntax error as "prog: Error: file: line N: syntax error"; on a
// terminal the place where reading stopped follows.
static int yyreport_syntax_error(const yypcontext_t* context) {
    if (!isatty(STDERR_FILENO)) ParseError("syntax error");
    PrintParseError("syntax error");

    const yysymbol_kind_t token = yypcontext_token(context);
    const bool end = token == YYSYMBOL_YYEOF;
    const TokenContext where = ScannerTokenContext(end);
    std::string found = TokenKindText(token);
    if (!end && where.length > 0) {
        const std::string text = Printable(where.line.substr(where.column, where.length));
        if (token == YYSYMBOL_NUMBER || token == YYSYMBOL_IDENT || token == YYSYMBOL_PATH) {
            found += " \"" + text + "\"";
        } else if (token == YYSYMBOL_YYUNDEF) {
            found += " (\"" + text + "\")";
        }
    }
    std::vector<std::string> expected;
    std::vector<yysymbol_kind_t> kinds(YYNTOKENS);
    int count = yypcontext_expected_tokens(context, kinds.data(), YYNTOKENS);
    for (int i = 0; i < count; i++) expected.push_back(TokenKindText(kinds[static_cast<size_t>(i)]));
    ShowSyntaxContext(where, found, expected);
    std::fflush(stderr);
    std::exit(1);
}

namespace {

void ShowSyntaxContext(const TokenContext& where, const std::string& found,
                       const std::vector<std::string>& expected) {
    if (!where.line.empty()) {
        // A long line is shown around the token.
        constexpr size_t AROUND = 60;
        std::string line = where.line;
        size_t column = where.column, length = where.length;
        if (line.size() > 2 * AROUND + length) {
            size_t from = column > AROUND ? column - AROUND : 0;
            size_t to = std::min(line.size(), column + length + AROUND);
            std::string cut = line.substr(from, to - from);
            if (from > 0) cut = "..." + cut;
            if (to < line.size()) cut += "...";
            column = column - from + (from > 0 ? 3 : 0);
            line = cut;
        }
        // The marker keeps the line's tabs, and counts a character of several
        // bytes (UTF-8) as one column, as the line is shown.
        std::string pad;
        for (char c : Printable(line.substr(0, std::min(column, line.size())))) {
            if ((static_cast<unsigned char>(c) & 0xc0) == 0x80) continue;
            pad += c == '\t' ? '\t' : ' ';
        }
        std::string marker = "^";
        if (length > 1) marker += std::string(std::min<size_t>(length, 200) - 1, '~');
        std::fprintf(stderr, "%6d | %s\n", where.lineNumber, Printable(line).c_str());
        std::fprintf(stderr, "%6s | %s%s\n", "", pad.c_str(), marker.c_str());
    }
    std::string list;
    constexpr size_t SHOWN = 12;
    for (size_t i = 0; i < expected.size() && i < SHOWN; i++) {
        if (i > 0) list += i + 1 == expected.size() ? " or " : ", ";
        list += expected[i];
    }
    if (expected.size() > SHOWN) {
        list += " or one of " + std::to_string(expected.size() - SHOWN) + " more";
    }
    std::fprintf(stderr, "  found %s", found.c_str());
    if (!list.empty()) std::fprintf(stderr, "; expected %s", list.c_str());
    std::fprintf(stderr, "\n");
}

}  // namespace

void ParseError(const char* message) {
    PrintParseError(message);
    std::fflush(stderr);
    std::exit(1);
}
